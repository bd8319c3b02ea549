/*
 * Drives the path commands through their module handler, with JSON text in and JSON text out, once
 * under Windows rules and once under POSIX rules. A fake environment supplies the base folders and
 * the current directory, so the results do not depend on the machine that runs the tests. Tables
 * of cases go through expect_cases, which calls run for each row; run turns the reply, a failure
 * or a declined command into one string to compare. The last test covers bad arguments, unreported
 * folders and an unreadable current directory.
 */
#include "bridge/commands/path_module.h"

#include <gtest/gtest.h>
#include <map>

namespace orv {
namespace {

using path_rules::Style;

// Folders and a current directory of our choosing.
class FakeEnvironment final : public PathEnvironment {
  public:
    std::map<BaseDirectory, std::string> folders;
    // Holds a Result so that a test can also make reading the current directory fail. The default
    // suits the POSIX tests; the Windows test replaces it.
    Result<std::string> current = std::string("/work/here");

    // A base missing from the map gives nullopt, which the resolve_directory command reports as
    // "unknown path".
    std::optional<std::string> base_folder(BaseDirectory base) const override {
        auto it = folders.find(base);
        if (it == folders.end())
            return std::nullopt;
        return it->second;
    }
    Result<std::string> current_dir() const override { return current; }
};

// Runs one command; the reply's JSON text, or "error " + the failure's JSON text.
std::string run(const CommandModule& module, const std::string& command, const std::string& payload) {
    Call call;
    call.message.command = command;
    call.message.payload = InvokePayload::from_json(payload);
    // This text stays if the handler returns true without replying. The responder writes to this
    // local by reference, so a reply must arrive before run returns.
    std::string out = "(no reply)";
    call.reply = Responder([&](InvokeReply reply) { out = reply.ok ? reply.body.json : "error " + reply.error_json; });
    // False means that the module does not know the command, which is a different outcome from an
    // error reply.
    if (!module.handler(call))
        return "(not handled)";
    return out;
}

// The reply column is JSON text, so one backslash in a Windows path shows as two even inside a raw
// string.
struct Case {
    const char* command;
    const char* payload;
    const char* reply;
};

// EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the message names
// the failing command and payload.
void expect_cases(const CommandModule& module, std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(run(module, c.command, c.payload), c.reply) << c.command << " " << c.payload;
}

// What a page on a Windows build meets: the cases these commands are known by.
TEST(PathModule, WindowsRules) {
    FakeEnvironment environment;
    environment.folders[BaseDirectory::Resource] = R"(C:\Program Files\Orvendale)";
    environment.folders[BaseDirectory::Audio] = R"(C:\Users\ada\Music)";
    environment.current = std::string(R"(C:\Users\ada)");
    CommandModule module = path_module(environment, Style::Windows);
    EXPECT_EQ(module.name, "path");
    // Joining skips empty parts, and normalizing keeps a trailing separator: a/./b/../c/ drops "."
    // and cancels b, leaving a\c\. A path such as \x has a root but no drive, so it is not
    // absolute here. For resolve_directory, a leading ".." becomes _up_ and a root becomes _root_,
    // which keeps the result below the resource folder.
    expect_cases(module, {
        {"join", R"({"paths":["a","b/","","c"]})", R"("a\\b\\c")"},
        {"join", R"({"paths":["",""]})", R"(".")"},
        {"normalize", R"({"path":"a/./b/../c/"})", R"("a\\c\\")"},
        {"normalize", R"({"path":".."})", R"("..")"},
        {"normalize", R"({"path":"."})", R"(".")"},
        {"normalize", R"({"path":""})", R"("")"},
        {"basename", R"({"path":"C:\\dir\\file.txt","ext":".txt"})", R"("file")"},
        {"basename", R"({"path":"C:\\dir\\file.txt","ext":".md"})", R"("file.txt")"},
        {"basename", R"({"path":"C:\\"})", R"(error "path does not have a basename")"},
        {"dirname", R"({"path":"C:\\dir\\file.txt"})", R"("C:\\dir")"},
        {"dirname", R"({"path":"C:\\"})", R"(error "path does not have a parent")"},
        {"extname", R"({"path":"C:\\dir\\file.txt"})", R"("txt")"},
        {"extname", R"({"path":"C:\\dir\\file"})", R"(error "path does not have an extension")"},
        {"is_absolute", R"({"path":"C:\\x"})", "true"},
        {"is_absolute", R"({"path":"\\x"})", "false"},
        {"resolve", R"({"paths":["a","..","b"]})", R"("C:\\Users\\ada\\b")"},
        {"resolve_directory", R"({"directory":11,"path":"../x"})", R"("C:\\Program Files\\Orvendale\\_up_\\x")"},
        {"resolve_directory", R"({"directory":11,"path":"\\etc\\.\\y"})",
         R"("C:\\Program Files\\Orvendale\\_root_\\etc\\y")"},
        {"resolve_directory", R"({"directory":1,"path":"Albums"})", R"("C:\\Users\\ada\\Music\\Albums")"},
        {"resolve_directory", R"({"directory":1})", R"("C:\\Users\\ada\\Music")"},
    });
}

TEST(PathModule, PosixRules) {
    FakeEnvironment environment;
    environment.folders[BaseDirectory::Resource] = "/opt/orvendale";
    environment.folders[BaseDirectory::Audio] = "/home/ada/Music";
    CommandModule module = path_module(environment, Style::Posix);
    // Resolving starts at /work/here, so a, .., b ends at /work/here/b. An absolute part restarts
    // the path: /x followed by three steps up stops at "/", since nothing lies above the root. A
    // null ext counts as no extension to strip.
    expect_cases(module, {
        {"join", R"({"paths":["a","b/","","c"]})", R"("a/b/c")"},
        {"join", R"({"paths":["",""]})", R"(".")"},
        {"join", R"({"paths":[]})", R"(".")"},
        {"normalize", R"({"path":"a/./b/../c/"})", R"("a/c/")"},
        {"normalize", R"({"path":".."})", R"("..")"},
        {"normalize", R"({"path":""})", R"("")"},
        {"basename", R"({"path":"/dir/file.txt","ext":".txt"})", R"("file")"},
        {"basename", R"({"path":"/dir/file.txt","ext":".md"})", R"("file.txt")"},
        {"basename", R"({"path":"/dir/file.txt","ext":null})", R"("file.txt")"},
        {"dirname", R"({"path":"/"})", R"(error "path does not have a parent")"},
        {"resolve", R"({"paths":["a","..","b"]})", R"("/work/here/b")"},
        {"resolve", R"({"paths":[]})", R"("/work/here")"},
        {"resolve", R"({"paths":["/x","../../.."]})", R"("/")"},
        {"resolve_directory", R"({"directory":11,"path":"../x"})", R"("/opt/orvendale/_up_/x")"},
        {"resolve_directory", R"({"directory":11,"path":"/etc/passwd"})", R"("/opt/orvendale/_root_/etc/passwd")"},
        {"resolve_directory", R"({"directory":1,"path":"a/b"})", R"("/home/ada/Music/a/b")"},
    });
}

TEST(PathModule, BaseDirectoryFailures) {
    FakeEnvironment environment;
    environment.folders[BaseDirectory::Resource] = "/opt/orvendale";
    CommandModule module = path_module(environment, Style::Posix);
    const std::string range = "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23";
    // The quote opened here begins the JSON string of the error; each expected text below closes
    // it.
    const std::string prefix = "error \"invalid args `directory` for command `resolve_directory`: ";
    // 19 is in the accepted list, so the reply is the plain "unknown path" and not an invalid-args
    // message with the range.
    EXPECT_EQ(run(module, "resolve_directory", R"({"directory":19})"), R"(error "unknown path")");
    // A folder the system does not report (here: every one but the resource folder).
    EXPECT_EQ(run(module, "resolve_directory", R"({"directory":1})"), R"(error "unknown path")");
    // Every number outside the list, whatever type it would overflow or miss, is a value outside the list.
    for (const char* outside : {"24", "0", "-1", "70000", "1.5", "-0.5", "4294967296"}) {
        // The message repeats the number as the page wrote it. 70000 does not fit in 16 bits and
        // 4294967296 is 2 to the power 32, so a narrowed value would show up here as a different
        // number.
        EXPECT_EQ(run(module, "resolve_directory", std::string(R"({"directory":)") + outside + "}"),
                  prefix + "invalid value: " + outside + ", expected one of: " + range + "\"")
            << outside;
    }
    // A number in quotes is not converted. It fails on its type, before the list of values
    // matters.
    EXPECT_EQ(run(module, "resolve_directory", R"({"directory":"11"})"),
              prefix + "invalid type: string \\\"11\\\", expected u16\"");
    EXPECT_EQ(run(module, "resolve_directory", R"({"directory":11,"path":3})"),
              "error \"invalid args `path` for command `resolve_directory`: invalid type: integer `3`, expected a "
              "string\"");

    // The module already exists at this point, so the next check also shows that the environment
    // is read at each call, not copied when the module is built.
    environment.current = fail("No such file or directory (os error 2)");
    // The raw string needs the x delimiter because its text contains a closing parenthesis
    // followed by a quote, which would end a plain one early.
    EXPECT_EQ(run(module, "resolve", R"({"paths":["x"]})"),
              R"x(error "failed to read current dir: No such file or directory (os error 2)")x");
    // The current directory still fails here, yet the reply is about the missing key: arguments
    // are checked first.
    EXPECT_EQ(run(module, "resolve", R"({})"),
              "error \"invalid args `paths` for command `resolve`: command resolve missing required key paths\"");
    EXPECT_EQ(run(module, "basename", R"({"path":"a","ext":5})"),
              "error \"invalid args `ext` for command `basename`: invalid type: integer `5`, expected a string\"");
    EXPECT_EQ(run(module, "sep", "{}"), "(not handled)");
}

} // namespace
} // namespace orv
