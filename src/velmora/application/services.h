#pragma once

namespace velmora::application {

class AdjustmentService;
class AppClock;
class ApplicationSessionState;
class AssignmentService;
class AttendanceProcessingService;
class AuditService;
class AuthService;
class BackupService;
class CentralRecoveryService;
class DashboardService;
class DevSeedService;
class EmployeeLeaveService;
class EmployeeService;
class EventService;
class GeocodingService;
class KioskSetupService;
class MessageBus;
class MobileAccountActivation;
class OvertimeNegotiationRecords;
class ReportSharingService;
class ProgramSettingsService;
class ReportService;
class ScheduleService;
class SettingsService;

/// What the windows of a process work with: the wired services, the session state, the buses and the clock.
/// Non-owning; the container that hands it out keeps everything alive until it is disposed. It holds no
/// database, session or repository on purpose: the UI reaches stored data only through these services.
struct Services
{
    AuthService& auth;
    AuditService& audit;
    SettingsService& settings;
    EmployeeService& employees;
    EmployeeLeaveService& employee_leaves;
    ScheduleService& schedules;
    AssignmentService& assignments;
    EventService& events;
    AttendanceProcessingService& processing;
    ReportService& reports;
    AdjustmentService& adjustments;
    OvertimeNegotiationRecords& overtime_negotiation_records;
    DashboardService& dashboard;
    BackupService& backups;
    DevSeedService& dev_seed;
    ApplicationSessionState& session_state;
    /// No handlers yet; commands go to the services directly.
    const MessageBus& command_bus;
    /// Answers the dashboard's queries (DashboardSummaryQuery, EmployeeMarkingsQuery) with typed values.
    const MessageBus& query_bus;
    AppClock& clock;
    /// Desktop-user password recovery and technical diagnostics through the central service.
    CentralRecoveryService& central_recovery;
    /// The employees' mobile account activation codes, issued by the central service.
    MobileAccountActivation& mobile_account_activation;
    /// Results workbooks shared with the central service.
    ReportSharingService& report_sharing;
    /// Typed reads and checked writes of the settings centre's and the settings tab's settings.
    ProgramSettingsService& program_settings;
    /// The kiosk tab's geofences, phone policy and company id.
    KioskSetupService& kiosk_setup;
    /// Address search and reverse lookup of the geofence editor.
    GeocodingService& geocoding;
};

} // namespace velmora::application
