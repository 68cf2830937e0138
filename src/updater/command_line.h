#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::updater {

inline constexpr const char* kProgramName = "vantorel_updater";

/// What the client hands over, as given; the applier resolves the paths.
struct UpdaterArguments
{
    std::filesystem::path package;
    /// As given; the applier trims and lower-cases it before use.
    std::string sha256;
    std::int64_t parent_pid = 0;
    std::filesystem::path install_dir;
    std::filesystem::path client_exe;
    std::filesystem::path rollback_root;
    /// The live database the client uses; empty means "attendance.db" two folders above the rollback root.
    std::filesystem::path database;
    /// Trimmed.
    std::string target_version;
    bool restart = false;
};

enum class ParseStatus
{
    RUN,
    HELP,
    REFUSED,
};

struct ParsedCommandLine
{
    ParseStatus status = ParseStatus::REFUSED;
    UpdaterArguments arguments;
    /// Why the command line was refused (one line, without the usage).
    std::string error;
};

/// Reads the arguments after the program name. Never throws for bad input: a refusal comes back as REFUSED.
ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments);

/// The short usage line, as printed with a refusal.
std::string usage_text();
/// The full help text of --help.
std::string help_text();

/// "~" and "~user" expanded, made absolute, links resolved as far as the path exists.
std::filesystem::path resolve_path(const std::string& text);
/// "~" and "~user" expanded and made absolute; links are kept.
std::filesystem::path absolute_path(const std::string& text);

} // namespace velmora::updater
