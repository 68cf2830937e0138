/*
 * Keeps three lists of environment variables equal: those the sources read, those the help prints
 * and those in the README's table. The first is found by scanning the source text with regular
 * expressions, not by running the program, so a new variable has to be written in a form the scan
 * recognises. The three sets are compared in both directions, and a mismatch prints the names
 * missing on either side.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/bootstrap/command_line_help.h"

namespace velmora::bootstrap {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

// Names of the program's own prefixes that are not variables: audit actions.
const Names kNotVariables = {"ATTENDANCE_ADJUSTMENT_REQUESTED",
                             "ATTENDANCE_ADJUSTMENT_APPLIED",
                             "ATTENDANCE_ADJUSTMENT_REJECTED",
                             "ATTENDANCE_REPROCESSED"};

std::string read_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the sources under `src` read from the environment: names handed to a reading call as a literal or through a
// named constant, and every name of the program's own prefixes wherever it is written, so a variable read through
// a helper of its own is not missed.
Names variables_read(const fs::path& src)
{
    // Group 1 holds a name given as a literal, as in getenv("HOME"). Group 2 holds the last part
    // of a constant's name, as in env_trimmed(config::kHome), where it is kHome. The constant must
    // be followed by a comma or a closing bracket, so an argument such as name.c_str() does not
    // match.
    static const std::regex reading_call(
        R"re(\b(?:getenv|secure_getenv|qgetenv|qEnvironmentVariable(?:IsSet|IsEmpty|IntValue)?|env_trimmed|trimmed_env)re"
        R"re(|environment_or|environment)\(\s*(?:"([A-Za-z_][A-Za-z0-9_]*)"|(?:\w+::)*(\w+)\s*[,)]))re");
    // Pairs a constant with its text: kHome[] = "ATTENDANCE_HOME" gives kHome and ATTENDANCE_HOME.
    // Only values in capitals, digits and underscores count.
    static const std::regex constant(R"re(\b(\w+)(?:\[\])?\s*=\s*"([A-Z][A-Z0-9_]*)")re");
    // The quotes at both ends mean the name must be the whole literal, so a name inside a longer
    // message is not taken.
    static const std::regex own_name(R"re("((?:ATTENDANCE|VELMORA)_[A-Z0-9_]+)")re");
    // The texts are collected first because a constant may be defined in one file and used in
    // another: the constants of all of them must be known before the reading calls are resolved.
    std::vector<std::string> texts;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const auto extension = entry.path().extension();
        if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h")) {
            texts.push_back(read_text(entry.path()));
        }
    }
    std::map<std::string, std::string> constants;
    for (const auto& text : texts) {
        for (std::sregex_iterator it(text.begin(), text.end(), constant), end; it != end; ++it) {
            // The namespace is not part of the key, so if two constants share a name, the file
            // read last decides its value.
            constants[(*it)[1]] = (*it)[2];
        }
    }
    Names names;
    for (const auto& text : texts) {
        for (std::sregex_iterator it(text.begin(), text.end(), reading_call), end; it != end; ++it) {
            if ((*it)[1].matched) {
                // An identifier that is not a known constant, such as a function's parameter, is
                // skipped without an error.
                names.insert((*it)[1]);
            } else if (const auto found = constants.find((*it)[2]); found != constants.end()) {
                names.insert(found->second);
            }
        }
        for (std::sregex_iterator it(text.begin(), text.end(), own_name), end; it != end; ++it) {
            if (!kNotVariables.contains((*it)[1])) {
                names.insert((*it)[1]);
            }
        }
    }
    return names;
}

// The names the help lists: each entry of its variable sections starts with them ("  NAME, NAME   text").
Names names_in_help(const std::string& help)
{
    // An entry has exactly two blanks before the first name and at least two after the last: "
    // DISPLAY, WAYLAND_DISPLAY   text" gives both names. A continuation line indented further does
    // not match, because its third character is a blank.
    static const std::regex entry(R"(^  ([A-Z][A-Z0-9_]*(?:, [A-Z][A-Z0-9_]*)*) {2,}\S)");
    static const std::regex name(R"([A-Z][A-Z0-9_]*)");
    Names names;
    // Starts at the heading so that the options listed before it are not searched. Without the
    // heading, substr throws out_of_range and the test fails.
    std::istringstream lines(help.substr(help.find("Variables de entorno:")));
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        if (std::regex_search(line, found, entry)) {
            const std::string list = found[1];
            for (std::sregex_iterator it(list.begin(), list.end(), name), end; it != end; ++it) {
                names.insert(it->str());
            }
        }
    }
    return names;
}

// The names in the first column of the README's table of environment variables.
Names names_in_readme(const std::string& readme)
{
    static const std::regex name(R"(`([A-Z][A-Z0-9_]*)`)");
    const auto section = readme.find("## Environment variables");
    Names names;
    // A missing section gives an empty set, so the comparison then reports each variable as
    // missing from the README.
    if (section == std::string::npos) {
        return names;
    }
    // The section ends at the next heading of the same level; a "### " heading does not end it. If
    // no heading follows, the length is larger than what remains and substr stops at the end of
    // the text.
    std::istringstream lines(readme.substr(section, readme.find("\n## ", section + 1) - section));
    for (std::string line; std::getline(lines, line);) {
        // Passes over the table's header, its ruler and the prose around it, whose lines do not
        // begin this way.
        if (!line.starts_with("| `")) {
            continue;
        }
        // The search starts after the leading bar and so finds the end of the first cell. "| `A`,
        // `B` | see `C` |" gives A and B, while C in the description is ignored.
        const std::string first = line.substr(0, line.find('|', 1));
        for (std::sregex_iterator it(first.begin(), first.end(), name), end; it != end; ++it) {
            names.insert((*it)[1]);
        }
    }
    return names;
}

// Lists the names in left that right lacks, so the two call orders give the two halves of a
// mismatch.
std::string difference(const Names& left, const Names& right)
{
    std::string text;
    for (const auto& name : left) {
        if (!right.contains(name)) {
            text += " " + name;
        }
    }
    return text.empty() ? " none" : text;
}

TEST(CommandLineHelpTest, TheHelpAndTheReadmeNameEveryEnvironmentVariableTheSourcesRead)
{
    const Names read = variables_read(fs::path(VELMORA_SOURCE_DIR) / "src");
    // Guards against a scan that finds too little, for example after a wrong source folder. HOME
    // has neither of the program's prefixes, so it can only have been found through a reading
    // call. Comparing with an empty set prints all that was found.
    ASSERT_TRUE(read.contains("ATTENDANCE_HOME") && read.contains("HOME") && read.contains("VELMORA_TEST_CA_FILE"))
        << "the scan of the sources finds too little:" << difference(read, {});

    const Names help = names_in_help(program_help());
    // Equality fails in both directions: for a variable that was added without documentation, and
    // for an entry left behind after its last use was removed.
    EXPECT_EQ(help, read) << "read but not in --help:" << difference(read, help)
                          << "\nin --help but never read:" << difference(help, read);
    const Names readme = names_in_readme(read_text(fs::path(VELMORA_SOURCE_DIR) / "README.md"));
    EXPECT_EQ(readme, read) << "read but not in the README's table:" << difference(read, readme)
                            << "\nin the README's table but never read:" << difference(readme, read);
}

} // namespace
} // namespace velmora::bootstrap
