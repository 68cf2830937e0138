/*
 * Turns the updater's argument list into an UpdaterArguments value and writes the usage and help
 * texts. One option table drives the parsing, the check for required options and both texts, so
 * they cannot drift apart. Parsing gathers the values by option name, then checks required
 * options, unknown words and the process number in that order; the first problem becomes a REFUSED
 * result. Paths are stored as given, and the two path functions at the end are separate steps that
 * share the "~" expansion.
 */
#include "updater/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

#include <pwd.h>
#include <unistd.h>

#include "velmora/domain/text.h"

namespace velmora::updater {

namespace {

namespace fs = std::filesystem;

// One row of the option table. An empty metavar marks an option without a value, which the two
// texts then print as the bare name.
struct OptionSpec
{
    std::string_view name;
    std::string_view metavar;
    bool required;
    std::string_view help;
};

// --restart is the one flag; every other option takes a value.
constexpr std::string_view kRestart = "--restart";

// The order here is the order in the usage line, the help text and the list of absent options. A
// new option also needs a line in parse_command_line that stores its value in the result.
constexpr OptionSpec kOptions[] = {
    {"--package", "PACKAGE", true, "instalador verificado (.exe o .msi)"},
    {"--sha256", "SHA256", true, "SHA-256 esperado del instalador (64 caracteres hexadecimales)"},
    {"--parent-pid", "PARENT_PID", true, "proceso del cliente que se debe esperar"},
    {"--install-dir", "INSTALL_DIR", true, "directorio de instalación"},
    {"--client-exe", "CLIENT_EXE", true, "ejecutable del cliente dentro del directorio de instalación"},
    {"--rollback-root", "ROLLBACK_ROOT", true, "carpeta de los respaldos de restauración"},
    {"--database", "DATABASE", false, "base de datos que usa el cliente, guardada con el snapshot"},
    {"--target-version", "TARGET_VERSION", false, "versión que se instala"},
    {kRestart, "", false, "iniciar de nuevo el cliente al terminar"},
};

// Only the full name matches; a shortened "--pack" is unknown. The result points into the static
// table and is null when nothing matches.
const OptionSpec* find_option(std::string_view name)
{
    for (const auto& option : kOptions) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// Lets a word such as "-5" or "-1.5" pass as a value although it starts with a dash. It checks
// only for digits and dots; whether the number is valid is decided later.
bool is_negative_number(std::string_view text)
{
    if (text.size() < 2 || text.front() != '-') {
        return false;
    }
    for (const char c : text.substr(1)) {
        if ((c < '0' || c > '9') && c != '.') {
            return false;
        }
    }
    return true;
}

// A following word that looks like an option is never taken as a value, so "--package --sha256 x" is refused.
bool looks_like_option(std::string_view text)
{
    return text.size() > 1 && text.front() == '-' && !is_negative_number(text);
}

// Decimal integer with optional blanks around it, an optional sign and "_" between digits.
std::optional<std::int64_t> parse_integer(const std::string& text)
{
    std::string digits = domain::trim(text);
    bool negative = false;
    // Only one sign is taken off, directly before the digits: "+-5" and "- 5" both fail in the
    // loop below.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.erase(0, 1);
    }
    std::string clean;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const char c = digits[i];
        // An underscore counts only between digits: "1_000" gives 1000, while "_1", "1_" and
        // "1__0" fall through to the digit check and are refused.
        if (c == '_' && i > 0 && i + 1 < digits.size() && digits[i - 1] != '_') {
            continue;
        }
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        clean.push_back(c);
    }
    if (clean.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    // A number too large for 64 bits is refused here, not cut down. The sign is applied
    // afterwards, so the magnitude may be 9223372036854775807 at most.
    if (error != std::errc() || end != clean.data() + clean.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) {
            text += separator;
        }
        text += part;
    }
    return text;
}

ParsedCommandLine refused(std::string error)
{
    ParsedCommandLine result;
    result.status = ParseStatus::REFUSED;
    result.error = std::move(error);
    return result;
}

// Finds the home directory of the named user, or of the current one when the name is empty. An
// empty result means that none was found.
std::string home_of(const std::string& user)
{
    if (user.empty()) {
        // HOME speaks for the current user only and wins over the password database; if unset or
        // empty, the lookup below decides.
        if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
            return home;
        }
    }
    long size_hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no size, and 16384 bytes are used then.
    std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
    struct passwd entry
    {
    };
    struct passwd* found = nullptr;
    if (user.empty()) {
        ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    } else {
        ::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
    }
    // found stays null when the lookup finds no user or fails. The directory text lies in the
    // local buffer, so it is copied out before returning.
    return found != nullptr && found->pw_dir != nullptr ? std::string(found->pw_dir) : std::string();
}

// An unknown user leaves the text as it is.
std::string expand_user(const std::string& text)
{
    if (text.empty() || text.front() != '~') {
        return text;
    }
    const std::size_t slash = text.find('/');
    // For "~ana/x" the slash is at 4 and the user is "ana"; for "~/x" it is at 1 and the user is
    // empty, meaning the current one.
    const std::string user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string home = home_of(user);
    if (home.empty()) {
        return text;
    }
    return slash == std::string::npos ? home : home + "/" + text.substr(slash + 1);
}

} // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments)
{
    std::map<std::string_view, std::string> values;
    std::vector<std::string> unknown;
    bool restart = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Help ends the parsing at once, even if required options are absent. A refusal found
        // earlier in the list still comes first.
        if (argument == "-h" || argument == "--help") {
            ParsedCommandLine help;
            help.status = ParseStatus::HELP;
            return help;
        }
        std::string_view name = argument;
        std::optional<std::string> inline_value;
        // Splits at the first "=", so a value may contain more of them: "--package=a=b" gives
        // "a=b". This form also takes a value that starts with a dash.
        if (const std::size_t equals = argument.find('='); argument.starts_with("--") && equals != std::string::npos) {
            name = std::string_view(argument).substr(0, equals);
            inline_value = argument.substr(equals + 1);
        }
        const OptionSpec* option = find_option(name);
        if (option == nullptr) {
            // Unknown words are gathered, not refused on the spot, so that absent required options
            // are reported first and the message can name all unknown words.
            unknown.push_back(argument);
            continue;
        }
        if (option->name == kRestart) {
            if (inline_value) {
                return refused("el argumento --restart no admite un valor");
            }
            restart = true;
            continue;
        }
        std::string value;
        if (inline_value) {
            value = *inline_value;
        } else if (i + 1 < arguments.size() && !looks_like_option(arguments[i + 1])) {
            // Moves the index on so that the value is not read as an argument of its own in the
            // next round.
            value = arguments[++i];
        } else {
            return refused("el argumento " + std::string(option->name) + " necesita un valor");
        }
        // A repeated option replaces the earlier value. The key views the static table, so it does
        // not depend on the argument text.
        values[option->name] = value;
    }

    std::vector<std::string> missing;
    for (const auto& option : kOptions) {
        // Tests whether the option was given, not what it holds: "--package=" counts as present
        // with an empty value.
        if (option.required && !values.contains(option.name)) {
            missing.emplace_back(option.name);
        }
    }
    if (!missing.empty()) {
        return refused("faltan los argumentos obligatorios: " + join(missing, ", "));
    }
    if (!unknown.empty()) {
        return refused("argumentos no reconocidos: " + join(unknown, " "));
    }
    const std::optional<std::int64_t> parent_pid = parse_integer(values["--parent-pid"]);
    if (!parent_pid) {
        return refused("el argumento --parent-pid necesita un número entero: '" + values["--parent-pid"] + "'");
    }

    ParsedCommandLine result;
    result.status = ParseStatus::RUN;
    UpdaterArguments& parsed = result.arguments;
    parsed.package = values["--package"];
    parsed.sha256 = values["--sha256"];
    parsed.parent_pid = *parent_pid;
    parsed.install_dir = values["--install-dir"];
    parsed.client_exe = values["--client-exe"];
    parsed.rollback_root = values["--rollback-root"];
    // Indexing the map with an option that was not given creates an empty string, so the optional
    // fields come out empty.
    parsed.database = values["--database"];
    parsed.target_version = domain::trim(values["--target-version"]);
    parsed.restart = restart;
    return result;
}

std::string usage_text()
{
    // GCC 12 false positive with precompiled headers: a bounds error inside std::string's inlined copy.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
    std::string usage = std::string("uso: ") + kProgramName + " [-h]";
#pragma GCC diagnostic pop
    for (const auto& option : kOptions) {
        std::string word(option.name);
        if (!option.metavar.empty()) {
            word += " " + std::string(option.metavar);
        }
        // Required options stand bare and optional ones in brackets, as in "[--restart]".
        usage += option.required ? " " + word : " [" + word + "]";
    }
    return usage + "\n";
}

std::string help_text()
{
    std::string text = usage_text() + "\nAplicador externo de actualizaciones Vantorel\n\nopciones:\n";
    text += "  -h, --help                      muestra esta ayuda y termina\n";
    for (const auto& option : kOptions) {
        std::string word(option.name);
        if (!option.metavar.empty()) {
            word += " " + std::string(option.metavar);
        }
        // Pads the option column to 32 characters, the width used for the --help row. The longest
        // entry has 31, and the + 1 keeps a blank before the help text even for a longer one.
        word.resize(std::max<std::size_t>(word.size() + 1, 32), ' ');
        text += "  " + word + std::string(option.help) + "\n";
    }
    return text;
}

fs::path absolute_path(const std::string& text)
{
    // lexically_normal works on the text alone: "a/../b" becomes "b" without asking whether "a" is
    // a link.
    return fs::absolute(fs::path(expand_user(text))).lexically_normal();
}

fs::path resolve_path(const std::string& text)
{
    // weakly_canonical resolves the part of the path that exists and only tidies the rest, so a
    // folder that has yet to be created is accepted.
    fs::path resolved = fs::weakly_canonical(fs::absolute(fs::path(expand_user(text))));
    // "dir/" keeps an empty last part, which would spoil comparisons of whole paths.
    if (!resolved.has_filename() && resolved != resolved.root_path()) {
        resolved = resolved.parent_path();
    }
    return resolved;
}

} // namespace velmora::updater
