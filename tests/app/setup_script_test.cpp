// scripts/setup finds the Debian archive in the machine's APT sources, whatever form they take.

#include <gtest/gtest.h>

#include <stdio.h>

#include <cstdlib>
#include <fstream>

#include "common/state_fixture.h"

namespace {

// Runs scripts/setup with --archive-uri and the given source files through bash, and returns what
// it prints. The script is found under QUORVEL_SOURCE, or under the working directory when that
// variable is unset. The script must exit 0 even when it finds nothing.
std::string ArchiveUri(const std::vector<std::string>& files) {
    const char* root = std::getenv("QUORVEL_SOURCE");
    std::string command = std::string("bash '") + (root ? root : ".") + "/scripts/setup' --archive-uri";
    // Each file path is passed single-quoted.
    for (const auto& f : files) command += " '" + f + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "(popen failed)";
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    EXPECT_EQ(pclose(pipe), 0);
    return out;
}

TEST(SetupScriptTest, ArchiveUriFromOneLineAndDeb822Sources) {
    testing_support::TempDir dir;
    struct Case {
        const char* name;
        const char* text;
        const char* uri;  // empty: none found
    };
    // The one-line cases cover bracketed options, extra spaces and a trailing comment.
    // Commented-out lines, deb-src lines and security archives are passed over, so a file with
    // only a security line finds nothing. In the stanza case, the security stanza, the
    // deb-src-only stanza and the stanza with "Enabled: no" are passed over. The first URI of the
    // first usable stanza wins.
    const Case cases[] = {
        {"plain.list", "deb http://a.example/debian bookworm main\n", "http://a.example/debian"},
        {"options.list", "deb [signed-by=/usr/share/keyrings/k.gpg arch=amd64] http://b.example/debian bookworm main\n",
         "http://b.example/debian"},
        {"spaced.list", "  deb [ arch=amd64 ]   http://c.example/debian bookworm main # mirror\n",
         "http://c.example/debian"},
        {"skipped.list",
         "# deb http://old.example/debian buster main\ndeb-src http://src.example/debian bookworm main\n"
         "deb http://security.debian.org/debian-security bookworm-security main\n"
         "deb http://d.example/debian bookworm main\n",
         "http://d.example/debian"},
        {"only-security.list", "deb http://deb.debian.org/debian-security bookworm-security main\n", ""},
        {"stanzas.sources",
         "Types: deb\nURIs: http://deb.debian.org/debian-security\nSuites: bookworm-security\n\n"
         "Types: deb-src\nURIs: http://src.example/debian\nSuites: bookworm\n\n"
         "Types: deb\nURIs: http://off.example/debian\nSuites: bookworm\nEnabled: no\n\n"
         "# a mirror first\nTypes: deb deb-src\nURIs: http://e.example/debian http://f.example/debian\n"
         "Suites: bookworm\nComponents: main\n",
         "http://e.example/debian"},
    };
    for (const Case& c : cases) {
        std::ofstream(dir / c.name) << c.text;
        // A found URI is printed with one trailing newline. An empty expected URI means no output
        // at all.
        const std::string expected = *c.uri ? std::string(c.uri) + "\n" : "";
        EXPECT_EQ(ArchiveUri({dir / c.name}), expected) << c.name;
    }
    // The first file that names an archive wins; missing files are passed over.
    EXPECT_EQ(ArchiveUri({dir / "missing.list", dir / "only-security.list", dir / "stanzas.sources", dir / "plain.list"}),
              "http://e.example/debian\n");
}

}  // namespace
