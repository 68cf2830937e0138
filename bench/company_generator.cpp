/*
 * Fills a database with a synthetic company by calling the application services. Schedules and
 * employees come first because the assignments need their ids; then the markings are planned in
 * memory, sorted by time and registered one at a time, and the leaves follow at the end. One
 * seeded random engine feeds both the jitter of the plans and the choice of corrections, so an
 * added, dropped or reordered draw changes those after it. A refused marking, correction or leave
 * is counted and the run goes on.
 */
#include "company_generator.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <tuple>
#include <random>
#include <string>

#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/services/people/assignment_service.h"
#include "velmora/application/services/people/employee_leave_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/people/schedule_service.h"

namespace velmora::bench {

using domain::EventType;
using domain::LocalDate;
using domain::LocalTime;

namespace {

// generate_company casts an employee's index modulo 3 to this type, so the values must stay 0, 1
// and 2 without gaps.
enum class Pattern
{
    DAY,
    NIGHT,
    FREE
};

application::ScheduleInput day_schedule()
{
    application::ScheduleInput day;
    day.name = "Bench Diurno";
    day.expected_check_in = {8, 0, 0, 0};
    day.expected_check_out = {17, 0, 0, 0};
    day.expected_break_minutes = 60;
    day.lateness_tolerance_minutes = 10;
    day.apply_overtime = true;
    day.active_weekdays = {0, 1, 2, 3, 4};
    day.allow_overnight = false;
    day.allow_multiple_breaks = false;
    return day;
}

application::ScheduleInput night_schedule()
{
    application::ScheduleInput night;
    night.name = "Bench Nocturno";
    night.expected_check_in = {21, 0, 0, 0};
    night.expected_check_out = {6, 0, 0, 0};
    night.expected_break_minutes = 30;
    night.lateness_tolerance_minutes = 10;
    night.apply_overtime = true;
    night.active_weekdays = {0, 1, 2, 3, 4, 5};
    // The shift runs from 21:00 to 06:00 of the next day, so its check-out has the earlier clock
    // time.
    night.allow_overnight = true;
    night.allow_multiple_breaks = true;
    return night;
}

// One shift as check-in, break start, break end and check-out. The position in both arrays is the
// step number that later picks the event type, so it must match the types array in
// generate_company.
struct DayPlan
{
    int offset_days[4];
    int minutes[4]; // minutes after midnight of the day it falls on
};

DayPlan plan_for(Pattern pattern, std::mt19937& random)
{
    // Both ends are included, so a day check-in falls between 07:52 and 08:12; one that is 11 or
    // 12 minutes late passes the schedule's tolerance of 10.
    std::uniform_int_distribution<int> jitter(-8, 12);
    switch (pattern) {
    case Pattern::DAY:
        // Braces evaluate their items from left to right, which fixes the order of the four draws.
        return {{0, 0, 0, 0},
                {8 * 60 + jitter(random),
                 12 * 60 + jitter(random),
                 13 * 60 + jitter(random) + 15,
                 17 * 60 + jitter(random) + 15}};
    case Pattern::NIGHT:
        // Only the check-in falls on the working date. With a jitter of 0 the break runs from
        // 01:15 to 02:00 and the check-out is at 06:15.
        return {{0, 1, 1, 1},
                {21 * 60 + jitter(random),
                 60 + jitter(random) + 15,
                 90 + jitter(random) + 30,
                 6 * 60 + jitter(random) + 15}};
    case Pattern::FREE:
        break;
    }
    return {{0, 0, 0, 0},
            {9 * 60 + jitter(random),
             13 * 60 + jitter(random),
             14 * 60 + jitter(random) + 15,
             18 * 60 + jitter(random) + 15}};
}

bool works_on(Pattern pattern, const LocalDate& date)
{
    const int weekday = domain::weekday(date);
    // Must agree with active_weekdays of the two schedules and with the five workdays a week given
    // to employees without one, or markings would land on days off.
    return pattern == Pattern::NIGHT ? weekday <= 5 : weekday <= 4;
}

// Takes minutes from 0 to 1439, with later days carried by offset_days: 75 minutes and an offset
// of 1 on 9 March give 10 March at 01:15.
domain::LocalDateTime at_minutes(const LocalDate& date, int offset_days, int minutes)
{
    return domain::combine(domain::add_days(date, offset_days), LocalTime{minutes / 60, minutes % 60, 0, 0});
}

} // namespace

// From 1 March 2026 with one month, 31 days lead to 1 April and one day back gives 31 March. With
// zero months the range is empty.
LocalDate generated_last_day(const CompanyOptions& options)
{
    LocalDate last = options.first_day;
    for (int month = 0; month < options.months; ++month) {
        last = domain::add_days(last, domain::days_in_month(last.year, last.month));
    }
    return domain::add_days(last, -1);
}

Company generate_company(application::Services services, const CompanyOptions& options, std::int64_t actor)
{
    std::mt19937 random(options.seed);
    Company company;
    company.first_day = options.first_day;
    company.last_day = generated_last_day(options);
    const auto day_id = services.schedules.create_schedule(day_schedule(), actor).id;
    const auto night_id = services.schedules.create_schedule(night_schedule(), actor).id;

    std::vector<Pattern> patterns;
    std::vector<std::int64_t> day_group;
    std::vector<std::int64_t> night_group;
    for (int index = 0; index < options.employees; ++index) {
        const auto pattern = static_cast<Pattern>(index % 3);
        application::EmployeeInput input;
        char code[32];
        std::snprintf(code, sizeof code, "B%05d", index + 1);
        input.employee_code = code;
        input.full_name = "Empleado Sintetico " + std::to_string(index + 1);
        input.document_id = std::to_string(70000000 + index);
        input.position = "Operario";
        if (pattern == Pattern::FREE) {
            input.schedule_free_workdays_per_week = 5;
        }
        const auto id = services.employees.create_employee(input, actor).id;
        company.employee_ids.push_back(id);
        patterns.push_back(pattern);
        if (pattern == Pattern::DAY) {
            day_group.push_back(id);
        } else if (pattern == Pattern::NIGHT) {
            night_group.push_back(id);
        }
    }
    // The assignments start a week early, on 22 February for a first day of 1 March, so they
    // precede the first marking.
    const auto assigned_from = domain::add_days(options.first_day, -7);
    if (!day_group.empty()) {
        services.assignments.assign_schedule_to_employees(day_id, day_group, assigned_from, std::nullopt, actor);
    }
    if (!night_group.empty()) {
        services.assignments.assign_schedule_to_employees(night_id, night_group, assigned_from, std::nullopt, actor);
    }

    // Every marking of the range in the order of time across employees, as a day of real use stores them, so each
    // employee's markings lie scattered over the table as they do in use.
    struct Planned
    {
        domain::LocalDateTime time;
        std::size_t employee = 0;
        int step = 0;
    };
    std::vector<Planned> planned;
    std::vector<std::optional<std::pair<LocalDate, LocalDate>>> leaves(company.employee_ids.size());
    for (std::size_t index = 0; index < company.employee_ids.size(); ++index) {
        const auto pattern = patterns[index];
        // One employee in ten takes a short leave in the second week of the first month.
        if (index % 10 == 3) {
            // Taken by indexes 3, 13, 23 and so on, which fall on different patterns. For 1 March
            // the leave covers 9 to 11 March, both included.
            const auto starts = domain::add_days(options.first_day, 8);
            leaves[index] = std::make_pair(starts, domain::add_days(starts, 2));
        }
        const auto& leave = leaves[index];
        for (LocalDate date = company.first_day; date <= company.last_day; date = domain::add_days(date, 1)) {
            // The test is on the date the shift begins, so a night shift begun on last_day still
            // places its break and check-out on the next day. Skipped dates draw no random
            // numbers.
            if (!works_on(pattern, date) || (leave && date >= leave->first && date <= leave->second)) {
                continue;
            }
            const DayPlan plan = plan_for(pattern, random);
            for (int step = 0; step < 4; ++step) {
                planned.push_back({at_minutes(date, plan.offset_days[step], plan.minutes[step]), index, step});
            }
        }
    }
    // Employees who mark at the same second are ordered by index, which keeps the sequence of
    // registrations, and so the draws for corrections, the same for a given plan.
    std::stable_sort(planned.begin(), planned.end(), [](const Planned& a, const Planned& b) {
        return std::tie(a.time, a.employee) < std::tie(b.time, b.employee);
    });

    const EventType types[4] = {
        EventType::CHECK_IN, EventType::BREAK_START, EventType::BREAK_END, EventType::CHECK_OUT};
    std::uniform_int_distribution<int> percent(0, 99);
    std::size_t written = 0;
    for (const auto& [time, index, step] : planned) {
        const auto employee = company.employee_ids[index];
        try {
            const auto marking =
                services.events.registration().register_manual_event(employee, time, types[step], std::nullopt, actor);
            ++company.markings;
            // A few check-outs are corrected five minutes later and approved.
            if (step == 3 && percent(random) < 2) {
                const auto request =
                    services.events.corrections().request_event_correction(marking.id,
                                                                           employee,
                                                                           domain::add_seconds(time, 300),
                                                                           types[3],
                                                                           std::nullopt,
                                                                           actor,
                                                                           "Ajuste de prueba");
                services.events.corrections().approve_adjustment_request(request.request.id, actor);
                ++company.corrections;
            }
        } catch (const std::exception& error) {
            // Only the first refusal is printed. The leaves below share this counter, so theirs is
            // printed only when nothing was refused before.
            if (company.refused++ == 0) {
                std::fprintf(stderr, "  primera marcacion rechazada: %s\n", error.what());
            }
        }
        if (++written % 5000 == 0 || written == planned.size()) {
            std::fprintf(stderr, "  marcaciones %zu/%zu\r", written, planned.size());
        }
    }
    for (std::size_t index = 0; index < leaves.size(); ++index) {
        if (!leaves[index]) {
            continue;
        }
        try {
            services.employee_leaves.register_period(company.employee_ids[index],
                                                     {"PERMISSION", leaves[index]->first, leaves[index]->second, "Permiso de prueba"},
                                                     actor);
            ++company.leaves;
        } catch (const std::exception& error) {
            if (company.refused++ == 0) {
                std::fprintf(stderr, "  primera licencia rechazada: %s\n", error.what());
            }
        }
    }
    std::fprintf(stderr, "\n");
    return company;
}

} // namespace velmora::bench
