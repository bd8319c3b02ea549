/*
 * Table-driven tests check the path functions under both Windows and Posix rules. A test hands
 * rows of input and expected output to a helper, which calls one path function with the given
 * style and compares the results as exact strings, so separators and letter case count. The UTF-16
 * length test and the failure-text test call or compare directly instead. No state is shared
 * between tests and the style and current folder are arguments, so the order of tests does not
 * matter and the Windows rows need no Windows host. Many inputs return under several functions,
 * and the differing answers mark where those functions part ways.
 */
#include "support/path_rules.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace orv::path_rules {
namespace {

constexpr Style windows = Style::Windows;
constexpr Style posix = Style::Posix;

// Serves the functions that take one path and always give a string back, normalize and simplify.
struct TextCase {
    std::string input;
    std::string expected;
};

struct PiecesCase {
    // An empty list and a list holding one empty string are separate inputs. Both occur in the
    // resolve tables, where they must give the current folder.
    std::vector<std::string> pieces;
    std::string expected;
};

// Here expected is the whole resulting path, not just the part added to base, because an absolute
// path may replace base altogether.
struct PairCase {
    std::string base;
    std::string path;
    std::string expected;
};

struct OptionalCase {
    std::string input;
    // No value and an empty string are different answers: dirname of "a" is "", since a parent
    // exists but has no text, while dirname of "/" has no value.
    std::optional<std::string> expected;
};

struct BasenameCase {
    std::string path;
    // No value means that no extension was asked to be removed; an empty string is passed on as an
    // extension of length zero, which must leave "file" whole.
    std::optional<std::string> ext;
    // An empty string is a real result, as when ".txt" loses ".txt"; no value means the path has
    // no file name at all.
    std::optional<std::string> expected;
};

// Quotes each piece so that empty ones stay visible in a failure message: the pieces "a" and ""
// print as ["a" "" ], and an empty list prints as [].
std::string describe(const std::vector<std::string>& pieces) {
    std::string out = "[";
    for (const auto& piece : pieces)
        out += "\"" + piece + "\" ";
    return out + "]";
}

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports every bad row. The failure
// location is the same for all rows, which is why the message must carry the input; the other
// helpers work the same way.
void expect_join(Style style, std::initializer_list<PiecesCase> cases) {
    for (const auto& c : cases)
        EXPECT_EQ(join(style, c.pieces), c.expected) << "join " << describe(c.pieces);
}

void expect_normalize(Style style, std::initializer_list<TextCase> cases) {
    for (const auto& c : cases)
        EXPECT_EQ(normalize(style, c.input), c.expected) << "normalize \"" << c.input << "\"";
}

// The current folder is handed in as text, so the expected paths can be written out in full and do
// not depend on where the test process runs.
void expect_resolve(Style style, std::string_view current_dir, std::initializer_list<PiecesCase> cases) {
    for (const auto& c : cases)
        EXPECT_EQ(resolve(style, current_dir, c.pieces), c.expected)
            << "resolve " << describe(c.pieces) << " from \"" << current_dir << "\"";
}

void expect_append(Style style, std::initializer_list<PairCase> cases) {
    for (const auto& c : cases)
        EXPECT_EQ(append(style, c.base, c.path), c.expected)
            << "append \"" << c.path << "\" to \"" << c.base << "\"";
}

void expect_append_resource(Style style, std::initializer_list<PairCase> cases) {
    for (const auto& c : cases)
        EXPECT_EQ(append_resource(style, c.base, c.path), c.expected)
            << "resource path \"" << c.path << "\" under \"" << c.base << "\"";
}

void expect_simplify(Style style, std::initializer_list<TextCase> cases) {
    for (const auto& c : cases)
        EXPECT_EQ(simplify(style, c.input), c.expected) << "simplify \"" << c.input << "\"";
}

void expect_dirname(Style style, std::initializer_list<OptionalCase> cases) {
    for (const auto& c : cases)
        EXPECT_EQ(dirname(style, c.input), c.expected) << "dirname \"" << c.input << "\"";
}

void expect_extname(Style style, std::initializer_list<OptionalCase> cases) {
    for (const auto& c : cases)
        EXPECT_EQ(extname(style, c.input), c.expected) << "extname \"" << c.input << "\"";
}

// Rows own their extension as a string while basename is given an optional view, so the helper
// converts between the two before the call.
void expect_basename(Style style, std::initializer_list<BasenameCase> cases) {
    for (const auto& c : cases) {
        std::optional<std::string_view> ext;
        // The view points into the row's own string, which lives in the initializer list until the
        // helper returns. It is set only when the row has an extension, so that "none" and ""
        // reach basename as different arguments.
        if (c.ext)
            ext = *c.ext;
        EXPECT_EQ(basename(style, c.path, ext), c.expected)
            << "basename \"" << c.path << "\" ext " << (c.ext ? "\"" + *c.ext + "\"" : "none");
    }
}

void expect_absolute(Style style, std::initializer_list<std::pair<std::string, bool>> cases) {
    for (const auto& [path, absolute] : cases)
        EXPECT_EQ(is_absolute(style, path), absolute) << "is_absolute \"" << path << "\"";
}

// Joining puts the pieces together as text first and interprets the result afterwards. That is why
// "\\server", "share" and "x" become a UNC path though no single piece is one, and why "C:" and
// "a" give "C:\a", while normalize leaves "C:a" relative to its drive.
TEST(PathRulesWindows, JoinAppendsOneSeparatorPerPieceAndNormalizes) {
    // In the first row "b/" already ends in a separator and gets no second one, and the empty
    // piece adds nothing, so the result is "a\b\c". When nothing remains, the answer is "." rather
    // than an empty string.
    expect_join(windows, {
                             {{"a", "b/", "", "c"}, R"(a\b\c)"},
                             {{"", ""}, "."},
                             {{}, "."},
                             {{"a", ".."}, "."},
                             {{R"(C:\dir)", "..", "x"}, R"(C:\x)"},
                             // An absolute piece is joined like any other, not a new start.
                             {{"a", "/b", R"(\c)"}, R"(a\b\c)"},
                             {{"..", "a"}, R"(..\a)"},
                             {{"a", "..", "..", "b"}, R"(..\b)"},
                             {{"C:", "a"}, R"(C:\a)"},
                             {{R"(\\server)", "share", "x"}, R"(\\server\share\x)"},
                             {{R"(\\?\C:\)", "x"}, R"(C:\x)"},
                             {{"a//", R"(b\\)"}, R"(a\b)"},
                         });
}

// Surplus ".." pieces are kept in a relative path, as in "../../x", but vanish at the root: "/a",
// "..", "..", "x" first drops "a", then has nowhere higher to go, and yields "/x".
TEST(PathRulesPosix, JoinAppendsOneSeparatorPerPieceAndNormalizes) {
    expect_join(posix, {
                           {{"a", "b/", "", "c"}, "a/b/c"},
                           {{"", ""}, "."},
                           {{}, "."},
                           {{"/", "a"}, "/a"},
                           {{"a", "/b"}, "a/b"},
                           {{"..", "..", "x"}, "../../x"},
                           {{"/a", "..", "..", "x"}, "/x"},
                           // A backslash is an ordinary character here, so it still gets a separator.
                           {{R"(a\)", "b"}, R"(a\/b)"},
                       });
}

// For "a/../../b/" the first ".." cancels "a", the second has nothing left to cancel and stays,
// and the final separator survives, giving "..\b\". An empty input stays empty, although a path
// that cancels out completely, such as "a/..", becomes ".". Letter case is left alone, in the
// drive as well as in names.
TEST(PathRulesWindows, NormalizeResolvesDotsAndKeepsATrailingSeparator) {
    expect_normalize(windows, {
                                  {"a/./b/../c/", R"(a\c\)"},
                                  {"..", ".."},
                                  {"", ""},
                                  {".", "."},
                                  {"a/..", "."},
                                  {"./", R"(.\)"},
                                  {"../a", R"(..\a)"},
                                  {"a/../..", ".."},
                                  {"a/../../b/", R"(..\b\)"},
                                  {"a//b\\\\c", R"(a\b\c)"},
                                  {"a/b//", R"(a\b\)"},
                                  {"/", R"(\)"},
                                  {"/..", R"(\)"},
                                  {R"(C:\)", R"(C:\)"},
                                  {"C:/a/../..", R"(C:\)"},
                                  {R"(C:\..\a)", R"(C:\a)"},
                                  {"c:/A/B", R"(c:\A\B)"},
                              });
}

// "C:a" means "a" in the current folder of drive C, so inserting a backslash would name a
// different file. For the same reason a leading ".." must stay in "C:..", whereas "C:\.."
// collapses to "C:\".
TEST(PathRulesWindows, NormalizeKeepsDriveRelativePathsRelative) {
    expect_normalize(windows, {
                                  {"C:", "C:"},
                                  {"C:a", "C:a"},
                                  {R"(C:a\..\b)", "C:b"},
                                  {"C:a/b", R"(C:a\b)"},
                                  {"C:..", "C:.."},
                                  {"C:../a", R"(C:..\a)"},
                                  {"C:./a", "C:a"},
                              });
}

// Server and share together form the prefix, so ".." cannot climb above them and
// "\\server\share\..\.." ends at "\\server\share\". The prefix is copied as written, which leaves
// "//server/share\a" with mixed separators. A verbatim drive path loses its "\\?\" once the dots
// are resolved, unless a name such as "con" would then be read as a device.
TEST(PathRulesWindows, NormalizeKeepsUncDeviceAndVerbatimPrefixes) {
    expect_normalize(windows, {
                                  {R"(\\server\share)", R"(\\server\share\)"},
                                  {R"(\\server\share\a\..\b)", R"(\\server\share\b)"},
                                  {R"(\\server\share\..\..)", R"(\\server\share\)"},
                                  {"//server/share/a", R"(//server/share\a)"},
                                  {R"(\\.\COM1)", R"(\\.\COM1\)"},
                                  {R"(\\?\UNC\server\share\a\.\b)", R"(\\?\UNC\server\share\a\b)"},
                                  {R"(\\?\C:)", R"(\\?\C:)"},
                                  {R"(\\?\C:\a\..\b)", R"(C:\b)"},
                                  {R"(\\?\C:\a\)", R"(C:\a\)"},
                                  {R"(\\?\C:\con)", R"(\\?\C:\con)"},
                                  {R"(\\?\C:\con\)", R"(\\?\C:\con\)"},
                              });
}

// With "/" as the only separator, "a\..\b" is a single file name and its dots must not be
// resolved. A double slash at the start collapses to one, so "//a//b" becomes "/a/b".
TEST(PathRulesPosix, NormalizeResolvesDotsAndKeepsATrailingSeparator) {
    expect_normalize(posix, {
                                {"a/./b/../c/", "a/c/"},
                                {"..", ".."},
                                {"", ""},
                                {".", "."},
                                {"a/..", "."},
                                {"./", "./"},
                                {"../a", "../a"},
                                {"a/../..", ".."},
                                {"a/../../b/", "../b/"},
                                {"/", "/"},
                                {"/..", "/"},
                                {"/a/../../b", "/b"},
                                {"//a//b", "/a/b"},
                                {"/a/b/", "/a/b/"},
                                {R"(a\b/c)", R"(a\b/c)"},
                                {R"(a\..\b)", R"(a\..\b)"},
                                {"C:/a", "C:/a"},
                            });
}

// Elements are applied from left to right, and an absolute one discards what came before: "a" then
// "D:\data" gives "D:\data". A rooted element without a drive replaces the folders but keeps the
// prefix reached so far, so "\x" after "\\server\share" stays on that share. Unlike normalize,
// resolve drops a trailing separator, except where it is the root itself.
TEST(PathRulesWindows, ResolveStartsFromTheCurrentFolder) {
    expect_resolve(windows, R"(C:\work\dir)",
                   {
                       {{}, R"(C:\work\dir)"},
                       {{""}, R"(C:\work\dir)"},
                       {{"a", "b"}, R"(C:\work\dir\a\b)"},
                       {{"./a/./b/"}, R"(C:\work\dir\a\b)"},
                       {{"..", "x"}, R"(C:\work\x)"},
                       {{R"(..\..\..\..)", "x"}, R"(C:\x)"},
                       {{R"(D:\data)", "y"}, R"(D:\data\y)"},
                       {{"a", R"(D:\data)"}, R"(D:\data)"},
                       {{R"(\top)", "x"}, R"(C:\top\x)"},
                       {{"/top/../.."}, R"(C:\)"},
                       {{R"(\\server\share\a)", "..", ".."}, R"(\\server\share\)"},
                       {{R"(\\server\share)", R"(\x)"}, R"(\\server\share\x)"},
                       {{R"(\\?\C:\long\path)"}, R"(C:\long\path)"},
                       {{R"(\\?\C:\con)", "x"}, R"(\\?\C:\con\x)"},
                       {{R"(\\.\pipe)", "name"}, R"(\\.\pipe\name)"},
                   });
}

// Drive letters are compared without regard to case, and the spelling already in the path wins:
// "d:b" after "D:\a" gives "D:\a\b". No current folder is known for another drive, so "D:rel"
// starts at that drive's root, and the ".." in "D:..\rel" has nothing to remove.
TEST(PathRulesWindows, ResolveContinuesADriveRelativeElementOnlyOnTheSameDrive) {
    expect_resolve(windows, R"(C:\work\dir)",
                   {
                       {{"C:rel"}, R"(C:\work\dir\rel)"},
                       {{"c:rel"}, R"(C:\work\dir\rel)"},
                       {{"C:..", "x"}, R"(C:\work\x)"},
                       {{"D:rel"}, R"(D:\rel)"},
                       {{R"(D:..\rel)"}, R"(D:\rel)"},
                       {{"D:", "x"}, R"(D:\x)"},
                       {{R"(D:\a)", "d:b"}, R"(D:\a\b)"},
                   });
    // A verbatim current folder counts as the same drive for "C:x", so the element continues from
    // "\work"; the prefix is then dropped because the result is a plain drive path.
    expect_resolve(windows, R"(\\?\C:\work)", {{{"C:x"}, R"(C:\work\x)"}, {{"x"}, R"(C:\work\x)"}});
}

// From "/home/u" the first two ".." reach the root and the third has no effect, so adding "x"
// gives "/x". A drive path is an ordinary relative name here and lands under the current folder.
TEST(PathRulesPosix, ResolveStartsFromTheCurrentFolder) {
    expect_resolve(posix, "/home/u",
                   {
                       {{}, "/home/u"},
                       {{""}, "/home/u"},
                       {{"a", "b"}, "/home/u/a/b"},
                       {{"..", "..", "..", "x"}, "/x"},
                       {{"/etc", "x"}, "/etc/x"},
                       {{"a", "/etc"}, "/etc"},
                       {{"./a/../b/"}, "/home/u/b"},
                       {{"//srv//x/"}, "/srv/x"},
                       {{R"(C:\x)"}, R"(/home/u/C:\x)"},
                   });
}

// Append does not normalize on an ordinary base: "../x" keeps both its dots and its forward slash.
// A path with its own drive replaces the base even when it is relative, as "D:x" does, and "\x"
// keeps only the base's prefix. After a bare "C:" no separator is added, giving "C:a" where join
// gives "C:\a".
TEST(PathRulesWindows, AppendPushesThePathAsGiven) {
    expect_append(windows, {
                               {R"(C:\base)", R"(x\y)", R"(C:\base\x\y)"},
                               {R"(C:\base\)", "x", R"(C:\base\x)"},
                               {R"(C:\base)", "../x", R"(C:\base\../x)"},
                               {R"(C:\base)", "", R"(C:\base)"},
                               {R"(C:\base)", R"(D:\x)", R"(D:\x)"},
                               {R"(C:\base)", "D:x", "D:x"},
                               {R"(C:\base)", R"(\x)", R"(C:\x)"},
                               {R"(\\server\share\base)", R"(\x)", R"(\\server\share\x)"},
                               {R"(C:\base)", R"(\\server\share)", R"(\\server\share)"},
                               {"C:", "a", "C:a"},
                               {"", "x", "x"},
                               {R"(\\?\C:\base)", "x", R"(C:\base\x)"},
                               {R"(\\?\C:\base)", R"(x\)", R"(C:\base\x\)"},
                               {R"(\\?\C:\base)", "con", R"(\\?\C:\base\con)"},
                           });
}

// Windows does not interpret "." and ".." behind "\\?\", so they have to be resolved while
// appending or they would be taken as literal names. In the first row ".." removes "base", "x" is
// added, "." disappears and "y" follows, giving "C:\x\y" after the prefix is dropped. Extra ".."
// stop at the root.
TEST(PathRulesWindows, AppendResolvesDotsOnlyIntoAVerbatimBase) {
    expect_append(windows, {
                               {R"(\\?\C:\base)", "../x/./y", R"(C:\x\y)"},
                               {R"(\\?\C:\base)", R"(..\..\..)", R"(C:\)"},
                               {R"(\\?\C:\base)", R"(\top)", R"(C:\top)"},
                               {R"(\\?\UNC\srv\share\base)", "../x", R"(\\?\UNC\srv\share\x)"},
                           });
}

// The verbatim prefix has no meaning under Posix rules, so such a base is plain text: it gets a
// "/" before the new part and is not shortened.
TEST(PathRulesPosix, AppendPushesThePathAsGiven) {
    expect_append(posix, {
                             {"/base", "x/y", "/base/x/y"},
                             {"/base/", "x", "/base/x"},
                             {"/base", "../x", "/base/../x"},
                             {"/base", "/etc", "/etc"},
                             {"/base", "", "/base"},
                             {"/base", "C:x", "/base/C:x"},
                             {R"(\\?\C:\base)", "x", R"(\\?\C:\base/x)"},
                         });
}

// Components that would leave the folder are turned into names inside it: a root becomes "_root_",
// ".." becomes "_up_", while "." and drive or share prefixes are dropped. For "\\?\C:\..\a/../b"
// that gives "_root_", "_up_", "a", "_up_", "b". The ".." must not cancel "a", because it is
// encoded rather than resolved, and both kinds of slash split even behind a verbatim prefix.
TEST(PathRulesWindows, AppendResourceEncodesEveryComponentUnderTheFolder) {
    expect_append_resource(windows,
                           {
                               {R"(C:\app)", "../x", R"(C:\app\_up_\x)"},
                               {R"(C:\app)", "x/./y", R"(C:\app\x\y)"},
                               {R"(C:\app)", "/etc/x", R"(C:\app\_root_\etc\x)"},
                               {R"(C:\app)", R"(C:\x)", R"(C:\app\_root_\x)"},
                               {R"(C:\app)", "C:x", R"(C:\app\x)"},
                               {R"(C:\app)", R"(\\server\share\x)", R"(C:\app\_root_\x)"},
                               {R"(C:\app)", R"(\\?\C:\..\a/../b)", R"(C:\app\_root_\_up_\a\_up_\b)"},
                               {R"(C:\app)", R"(\\?\C:)", R"(C:\app)"},
                               {R"(C:\app)", "", R"(C:\app)"},
                               {R"(C:\app)", ".", R"(C:\app)"},
                               {R"(C:\app)", "x/", R"(C:\app\x)"},
                               {R"(\\?\C:\app)", "../x", R"(C:\app\_up_\x)"},
                               // A drive behind the drive: once the first is dropped, the second must not
                               // make the rest replace the folder.
                               {R"(C:\app)", "C:C:x", R"(C:\app\x)"},
                               {R"(C:\app)", R"(C:D:\x)", R"(C:\app\_root_\x)"},
                           });
}

// A doubled leading slash counts as one root, so "//a" yields a single "_root_". In "a\..\b" the
// dots belong to one file name and are not encoded.
TEST(PathRulesPosix, AppendResourceEncodesEveryComponentUnderTheFolder) {
    expect_append_resource(posix, {
                                      {"/opt/app", "../x", "/opt/app/_up_/x"},
                                      {"/opt/app", "/etc/x", "/opt/app/_root_/etc/x"},
                                      {"/opt/app", "./a/../b", "/opt/app/a/_up_/b"},
                                      {"/opt/app", "//a", "/opt/app/_root_/a"},
                                      {"/opt/app", "", "/opt/app"},
                                      {"/opt/app", R"(a\..\b)", R"(/opt/app/a\..\b)"},
                                  });
}

// The answer is all or nothing: either the input without its first four characters or the input
// unchanged. One unsuitable component anywhere keeps the prefix, since "\\?\C:\Com3.log\x" has its
// device name in a folder.
TEST(PathRulesWindows, SimplifyDropsTheVerbatimPrefixOnlyWhenThePathMeansTheSameWithout) {
    // Device names are matched without regard to case and on the part before the first dot, with
    // spaces before that dot ignored, so "CON.txt" and "nul .txt" count. The whole part must
    // match, which lets "conx", "com10" and "console.log" through. A superscript digit counts like
    // a plain one after "com", and a name that is not valid UTF-8 keeps the prefix.
    expect_simplify(windows, {
                                 {R"(\\?\C:\a\b)", R"(C:\a\b)"},
                                 {R"(\\?\c:\)", R"(c:\)"},
                                 {R"(\\?\C:\conx)", R"(C:\conx)"},
                                 {R"(\\?\C:\com10)", R"(C:\com10)"},
                                 {R"(\\?\C:\console.log)", R"(C:\console.log)"},
                                 {R"(\\?\C:\a.b\c d)", R"(C:\a.b\c d)"},
                                 {R"(\\?\C:\a\)", R"(C:\a\)"},
                                 // Not a plain drive path.
                                 {R"(\\?\C:)", R"(\\?\C:)"},
                                 {R"(\\?\UNC\server\share\a)", R"(\\?\UNC\server\share\a)"},
                                 {R"(\\?\Volume{1}\a)", R"(\\?\Volume{1}\a)"},
                                 {R"(\\.\C:\a)", R"(\\.\C:\a)"},
                                 {R"(C:\a)", R"(C:\a)"},
                                 {"a", "a"},
                                 // Names that Windows reads as devices without the prefix.
                                 {R"(\\?\C:\con)", R"(\\?\C:\con)"},
                                 {R"(\\?\C:\dir\CON.txt)", R"(\\?\C:\dir\CON.txt)"},
                                 {R"(\\?\C:\dir\lpt1)", R"(\\?\C:\dir\lpt1)"},
                                 {R"(\\?\C:\Com3.log\x)", R"(\\?\C:\Com3.log\x)"},
                                 {"\\\\?\\C:\\com\u00b9", "\\\\?\\C:\\com\u00b9"},
                                 {R"(\\?\C:\nul .txt)", R"(\\?\C:\nul .txt)"},
                                 {R"(\\?\C:\aux)", R"(\\?\C:\aux)"},
                                 {R"(\\?\C:\prn)", R"(\\?\C:\prn)"},
                                 // Names that Windows would change or refuse without the prefix.
                                 {R"(\\?\C:\a.)", R"(\\?\C:\a.)"},
                                 {R"(\\?\C:\a \b)", R"(\\?\C:\a \b)"},
                                 {R"(\\?\C:\a/b)", R"(\\?\C:\a/b)"},
                                 {R"(\\?\C:\a:b)", R"(\\?\C:\a:b)"},
                                 {R"(\\?\C:\a*)", R"(\\?\C:\a*)"},
                                 {"\\\\?\\C:\\a\tb", "\\\\?\\C:\\a\tb"},
                                 {R"(\\?\C:\a\.\b)", R"(\\?\C:\a\.\b)"},
                                 {R"(\\?\C:\a\..\b)", R"(\\?\C:\a\..\b)"},
                                 {R"(\\?\C:\a\\b)", R"(\\?\C:\a\\b)"},
                                 {"\\\\?\\C:\\a\xff", "\\\\?\\C:\\a\xff"},
                             });
}

TEST(PathRulesWindows, SimplifyCountsUtf16UnitsForTheLengthLimit) {
    // "C:\" plus a name: 259 units still fit the limit of 260 with its terminating null, 260 do not.
    auto verbatim = [](const std::string& name) { return R"(\\?\C:\)" + name; };
    // The length is measured on the shortened path, without "\\?\": 3 units for "C:\" plus 256
    // make 259, and one more letter makes 260, which keeps the prefix.
    std::string fits(256, 'a');
    std::string too_long(257, 'a');
    EXPECT_EQ(simplify(windows, verbatim(fits)), R"(C:\)" + fits);
    EXPECT_EQ(simplify(windows, verbatim(too_long)), verbatim(too_long));

    // A character outside the Basic Multilingual Plane is two UTF-16 units: 3 + 255 + 2 = 260 units, though
    // only 259 characters.
    std::string emoji = "\U0001F600";
    // This is 3 + 254 + 2 = 259 units and fits. Counting UTF-8 bytes would give 3 + 254 + 4 = 261
    // and wrongly keep the prefix, so this row tells the two ways of counting apart.
    EXPECT_EQ(simplify(windows, verbatim(std::string(254, 'a') + emoji)),
              R"(C:\)" + std::string(254, 'a') + emoji);
    EXPECT_EQ(simplify(windows, verbatim(std::string(255, 'a') + emoji)),
              verbatim(std::string(255, 'a') + emoji));
    // A character of the Basic Multilingual Plane is one unit however many bytes it takes.
    std::string e_acute = "\u00e9";
    std::string accented;
    for (int i = 0; i < 256; ++i)
        accented += e_acute;
    // The 256 accented letters take 512 bytes in UTF-8 but 256 units, so with "C:\" the path again
    // has 259 units and loses its prefix.
    EXPECT_EQ(simplify(windows, verbatim(accented)), R"(C:\)" + accented);
}

// Nothing is tidied up on the way: doubled slashes and ".." come back untouched, which separates
// simplify from normalize.
TEST(PathRulesPosix, SimplifyLeavesEveryPathAsItIs) {
    expect_simplify(posix, {{R"(\\?\C:\a)", R"(\\?\C:\a)"}, {"/a//b/../c", "/a//b/../c"}, {"", ""}});
}

// The parent is cut from the text as written, so "C:/dir/sub/" gives "C:/dir" with its forward
// slash, and "a/.." gives "a" because ".." is simply the last component. An inner "." is skipped
// in "a/./b" but counts as a component behind "\\?\". A path made of nothing but a prefix or root
// has no parent, and neither has an empty one.
TEST(PathRulesWindows, DirnameIsThePathWithoutItsLastComponent) {
    expect_dirname(windows, {
                                {R"(C:\dir\file.txt)", R"(C:\dir)"},
                                {R"(C:\file)", R"(C:\)"},
                                {"C:/dir/sub/", "C:/dir"},
                                {"C:file", "C:"},
                                {"a", ""},
                                {"..", ""},
                                {".", ""},
                                {"./a", "."},
                                {"a/..", "a"},
                                {"a/b//", "a"},
                                {"a//b", "a"},
                                {"a/./b", "a"},
                                {R"(\a)", R"(\)"},
                                {R"(\\server\share\x)", R"(\\server\share\)"},
                                {R"(\\?\C:\x)", R"(\\?\C:\)"},
                                {R"(\\?\C:\a\.\b)", R"(\\?\C:\a\.)"},
                                {R"(C:\)", std::nullopt},
                                {"C:", std::nullopt},
                                {"/", std::nullopt},
                                {"", std::nullopt},
                                {R"(\\server\share)", std::nullopt},
                                {R"(\\server\share\)", std::nullopt},
                                {R"(\\?\C:)", std::nullopt},
                                {R"(\\.\COM1)", std::nullopt},
                            });
}

// The parent of a top-level name is the root, even when it was written "//a". "C:\x" is one
// relative name here, so its parent is the empty string.
TEST(PathRulesPosix, DirnameIsThePathWithoutItsLastComponent) {
    expect_dirname(posix, {
                              {"/a/b", "/a"},
                              {"/a", "/"},
                              {"//a", "/"},
                              {"a/b/", "a"},
                              {"a", ""},
                              {"./a", "."},
                              {R"(C:\x)", ""},
                              {"/", std::nullopt},
                              {"///", std::nullopt},
                              {"", std::nullopt},
                          });
}

// The extension comes without its dot, and a dot at the very start of the name does not begin one:
// ".bashrc" has none, but "..a" has "a" after its second dot. A name ending in a dot has an empty
// extension, which differs from having none. A trailing separator is ignored, while a final ".."
// means there is no file name to look at.
TEST(PathRulesWindows, ExtnameIsTheTextAfterTheLastDotOfTheFileName) {
    expect_extname(windows, {
                                {R"(C:\dir\file.txt)", "txt"},
                                {"a.tar.gz", "gz"},
                                {"a.b/", "b"},
                                {"..a", "a"},
                                {"a.", ""},
                                {"...", ""},
                                {"a", std::nullopt},
                                {".bashrc", std::nullopt},
                                {R"(dir.d\file)", std::nullopt},
                                {"..", std::nullopt},
                                {"a.b/..", std::nullopt},
                                {".", std::nullopt},
                                {R"(C:\)", std::nullopt},
                                {"", std::nullopt},
                            });
}

// Since a backslash does not split names, "a.b\c" is one file name and everything after its last
// dot, "b\c", is the extension.
TEST(PathRulesPosix, ExtnameIsTheTextAfterTheLastDotOfTheFileName) {
    expect_extname(posix, {
                              {"/dir/file.txt", "txt"},
                              {R"(a\b.c)", "c"},
                              {R"(a.b\c)", R"(b\c)"},
                              {"/home/u/.config", std::nullopt},
                              {"a/..", std::nullopt},
                              {"/", std::nullopt},
                          });
}

// The extension is passed with its dot, unlike the result of extname, and is cut off at most once
// and only at the very end: "file.txt.txt" gives "file.txt" and "a.txtb" stays whole. A trailing
// "." is skipped, so "a/." gives "a", but a trailing ".." names no file and gives no value.
TEST(PathRulesWindows, BasenameIsTheLastNormalComponentLessTheGivenExtension) {
    expect_basename(windows, {
                                 {R"(C:\dir\file.txt)", ".txt", "file"},
                                 {R"(C:\dir\file.txt)", ".md", "file.txt"},
                                 {R"(C:\dir\file.txt)", std::nullopt, "file.txt"},
                                 {"file.txt.txt", ".txt", "file.txt"},
                                 {"a.txtb", ".txt", "a.txtb"},
                                 {".txt", ".txt", ""},
                                 {"file", "", "file"},
                                 {"a/b/", std::nullopt, "b"},
                                 {"a/.", std::nullopt, "a"},
                                 {"C:a", std::nullopt, "a"},
                                 {R"(\\server\share\x)", std::nullopt, "x"},
                                 {"a/..", std::nullopt, std::nullopt},
                                 {"..", std::nullopt, std::nullopt},
                                 {".", std::nullopt, std::nullopt},
                                 {R"(C:\)", std::nullopt, std::nullopt},
                                 {"C:", std::nullopt, std::nullopt},
                                 {R"(\\server\share)", std::nullopt, std::nullopt},
                                 {"", std::nullopt, std::nullopt},
                             });
}

TEST(PathRulesPosix, BasenameIsTheLastNormalComponentLessTheGivenExtension) {
    expect_basename(posix, {
                               {"/dir/file.txt", ".txt", "file"},
                               {"/dir/file.txt", ".md", "file.txt"},
                               {R"(a\b)", std::nullopt, R"(a\b)"},
                               {"/a/b//", std::nullopt, "b"},
                               {"/", std::nullopt, std::nullopt},
                               {"a/..", std::nullopt, std::nullopt},
                               {"", std::nullopt, std::nullopt},
                           });
}

// A drive needs a root after it, since "C:a" depends on the drive's current folder, and "\a"
// depends on the current drive. Share, device and verbatim prefixes are absolute by themselves,
// even "\\?\C:" with no root. "\\server" lacks a share, so it forms no prefix and is merely a
// rooted path.
TEST(PathRulesWindows, IsAbsoluteNeedsAPrefixWithARootOrANonDiskPrefix) {
    expect_absolute(windows, {
                                 {R"(C:\a)", true},
                                 {"C:/a", true},
                                 {R"(C:\)", true},
                                 {"C:a", false},
                                 {"C:", false},
                                 {R"(\a)", false},
                                 {"/a", false},
                                 {R"(\\server\share)", true},
                                 {R"(\\server)", false},
                                 {R"(\\?\C:)", true},
                                 {R"(\\?\Volume{1})", true},
                                 {R"(\\?\UNC\server\share)", true},
                                 {R"(\\.\COM1)", true},
                                 {"//./COM1", true},
                                 {"a", false},
                                 {"", false},
                             });
}

// The first character alone decides, so a Windows drive path counts as relative here.
TEST(PathRulesPosix, IsAbsoluteNeedsALeadingSlash) {
    expect_absolute(
        posix, {{"/a", true}, {"//a", true}, {"/", true}, {"a", false}, {R"(C:\a)", false}, {"", false}});
}

// The wording is compared in full, so changing one of these texts means changing the matching line
// here as well.
TEST(PathRules, FailureTextsAreExact) {
    EXPECT_EQ(no_parent_text, "path does not have a parent");
    EXPECT_EQ(no_extension_text, "path does not have an extension");
    EXPECT_EQ(no_basename_text, "path does not have a basename");
}

} // namespace
} // namespace orv::path_rules
