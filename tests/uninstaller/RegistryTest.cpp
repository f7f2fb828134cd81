// The file-backed registry and its operations in both machine views.
#include "uninstaller/RegistryHelper.h"

#include "UninstallerTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace uninstallertest;

namespace {

using Names = std::vector<std::string>;

// store() and helper() build a new object on each call and share nothing but the files below the
// temporary folder. What one writes, the next one has to read back from disk.
class Registry : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(temp.valid()); }

    // A store with its folders below the temporary folder.
    RegistryStore storeIn(std::vector<std::string> machine, std::vector<std::string> user) const
    {
        // An empty machine list stands for an installation folder that is not known, and the store
        // then gets a place without a folder.
        return RegistryStore(machine.empty() ? FolderPlace() : FolderPlace(temp.path(), std::move(machine)),
                             FolderPlace(temp.path(), std::move(user)));
    }
    RegistryStore store() const { return storeIn({"machine"}, {"user"}); }
    RegistryHelper helper(bool wow64 = true) const { return RegistryHelper(store(), wow64); }

    void set(RegistryTree tree, const std::string &key, const std::string &name, std::uint32_t type,
             const std::string &data)
    {
        // A failure here is recorded but leaves only this helper, so the test itself goes on.
        ASSERT_EQ(store().setValue(tree, key, name, type, data), RegistryOk);
    }

    TempFolder temp;
};

std::string dword(std::uint32_t v)
{
    // The bytes are put lowest first: 1024 becomes 00 04 00 00. The braces make a string of
    // exactly four characters, zeros included, where a C string would end at the first zero.
    return std::string{char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24 & 0xff)};
}

// Compares the order of values and subkeys too, and names with their exact case, so it is stricter
// than the lookups in the registry.
bool sameTree(const RegistryKey &a, const RegistryKey &b)
{
    // The sizes are compared first, which keeps the indexes of the loops below within both trees.
    if (a.name != b.name || a.values.size() != b.values.size() || a.subkeys.size() != b.subkeys.size())
        return false;
    for (std::size_t i = 0; i < a.values.size(); ++i)
        if (a.values[i].name != b.values[i].name || a.values[i].type != b.values[i].type
            || a.values[i].data != b.values[i].data)
            return false;
    for (std::size_t i = 0; i < a.subkeys.size(); ++i)
        if (!sameTree(a.subkeys[i], b.subkeys[i]))
            return false;
    return true;
}

} // namespace

TEST_F(Registry, KeysAndValuesLiveInTheViewTheyWereWrittenTo)
{
    set(RegistryTree::LocalMachine64, "SOFTWARE\\Adobe\\Photoshop\\120.0", "PluginPath", RegistryString,
        std::string("/ps/120\0", 8));
    set(RegistryTree::LocalMachine64, "SOFTWARE\\Adobe\\Photoshop\\60.0", "PluginPath", RegistryString,
        std::string("/ps/60\0", 7));
    set(RegistryTree::LocalMachine32, "SOFTWARE\\Adobe\\Photoshop\\13.0", "PluginPath", RegistryString,
        std::string("/ps/13\0", 7));
    set(RegistryTree::LocalMachine64, "SOFTWARE\\Adobe", "kept", RegistryDword, dword(1));
    const RegistryHelper registry = helper();

    // Each view lists only its own versions: 13.0 was written to the 32-bit tree and does not show
    // here.
    EXPECT_EQ(registry.subkeyNames(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe\\Photoshop", RegistryView::View64),
              (Names{"120.0", "60.0"}));
    EXPECT_EQ(registry.subkeyNames(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe\\Photoshop", RegistryView::View32),
              (Names{"13.0"}));
    // The stored data ends in a NUL that belongs to its length, and reading takes it off.
    EXPECT_EQ(registry.readString(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe\\Photoshop\\60.0", "PluginPath",
                                  RegistryView::View64),
              "/ps/60");
    EXPECT_EQ(registry.readString(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe\\Photoshop\\60.0", "PluginPath",
                                  RegistryView::View32),
              "");

    // Deletions reach only their own view, and say when there was nothing.
    EXPECT_EQ(registry.deleteTree(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe\\Photoshop", "13.0",
                                  RegistryView::View64),
              RegistryMissing);
    EXPECT_EQ(registry.deleteValue(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe\\Photoshop\\120.0", "PluginPath",
                                   RegistryView::View64),
              RegistryOk);
    // The same deletion a second time finds nothing and says so, which lets a caller tell
    // "removed" from "was not there".
    EXPECT_EQ(registry.deleteValue(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe\\Photoshop\\120.0", "PluginPath",
                                   RegistryView::View64),
              RegistryMissing);
    // A key that has lost its only value stays as long as its tree still has a value elsewhere,
    // here "kept" below Adobe.
    EXPECT_TRUE(registry.keyExists(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe\\Photoshop\\120.0",
                                   RegistryView::View64));
    // The name to delete may be a path of its own, and only its last key goes: 120.0 beside it
    // remains.
    EXPECT_EQ(registry.deleteTree(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe", "Photoshop\\60.0",
                                  RegistryView::View64),
              RegistryOk);
    EXPECT_EQ(registry.subkeyNames(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe\\Photoshop", RegistryView::View64),
              (Names{"120.0"}));
    // A missing parent key gives the same answer as a missing subkey.
    EXPECT_EQ(registry.deleteTree(RegistryRoot::LocalMachine, "SOFTWARE\\Nothing", "x", RegistryView::View64),
              RegistryMissing);
    EXPECT_EQ(registry.subkeyNames(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe\\Photoshop", RegistryView::View32),
              (Names{"13.0"}));

    // The last value gone, the tree's file goes with it, and with it the
    // keys that held no value.
    EXPECT_TRUE(exists(store().filePath(RegistryTree::LocalMachine32)));
    // An empty name empties SOFTWARE itself. The value of 13.0 was the last one in this tree, so
    // the file goes too.
    EXPECT_EQ(registry.deleteTree(RegistryRoot::LocalMachine, "SOFTWARE", "", RegistryView::View32), RegistryOk);
    EXPECT_FALSE(exists(store().filePath(RegistryTree::LocalMachine32)));
    // Until now "kept" was the only value left in the 64-bit tree, and it alone held the file and
    // the empty key 120.0 in place.
    EXPECT_EQ(registry.deleteValue(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe", "kept", RegistryView::View64),
              RegistryOk);
    EXPECT_FALSE(exists(store().filePath(RegistryTree::LocalMachine64)));
    EXPECT_FALSE(registry.keyExists(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe\\Photoshop\\120.0",
                                    RegistryView::View64));
}

TEST_F(Registry, DeletingWithAnEmptyNameEmptiesTheKeyAndKeepsIt)
{
    const std::string key = "Software\\Brindle Fox\\Ampliro 3\\installation";
    set(RegistryTree::CurrentUser, key, "Version", RegistryString, std::string("3\0", 2));
    set(RegistryTree::CurrentUser, key + "\\shortcuts", "menu", RegistryString, std::string("/m\0", 3));
    set(RegistryTree::CurrentUser, "Software\\Brindle Fox", "kept", RegistryDword, dword(1));
    const RegistryHelper registry = helper();

    EXPECT_EQ(registry.deleteTree(RegistryRoot::CurrentUser, key, "", RegistryView::Default), RegistryOk);
    // The emptied key lasts only because "kept" in the key above leaves the tree with a value.
    // Without that one the file would go, and this key with it.
    EXPECT_TRUE(registry.keyExists(RegistryRoot::CurrentUser, key, RegistryView::Default));
    EXPECT_EQ(registry.valueNames(RegistryRoot::CurrentUser, key), Names{});
    EXPECT_EQ(registry.subkeyNames(RegistryRoot::CurrentUser, key, RegistryView::Default), Names{});
    EXPECT_EQ(registry.valueNames(RegistryRoot::CurrentUser, "Software\\Brindle Fox"), Names{"kept"});
}

TEST_F(Registry, ValuesReadAsTextByTheirType)
{
    struct Case
    {
        const char *name;
        std::uint32_t type;
        std::string data;
        std::string text;
    };
    // Text loses one closing NUL at most, so "text" with two keeps one, and a multi-string keeps
    // the NUL behind its last part. A number needs its four bytes and is read unsigned: four bytes
    // of ff give 4294967295 and not -1. Expandable text, binary data and a number that is too
    // short all read as empty.
    const Case cases[] = {
        {"plain", RegistryString, std::string("whole"), "whole"},
        {"terminated", RegistryString, std::string("text\0", 5), "text"},
        {"two NULs", RegistryString, std::string("text\0\0", 6), std::string("text\0", 5)},
        {"multi", RegistryMultiString, std::string("a\0b\0\0", 5), std::string("a\0b\0", 4)},
        {"utf8", RegistryString, std::string("Ünïcødé 東京\0", 18), "Ünïcødé 東京"},
        {"largest dword", RegistryDword, dword(4294967295u), "4294967295"},
        {"dword", RegistryDword, dword(1024), "1024"},
        {"short dword", RegistryDword, std::string("\x01\x02", 2), ""},
        {"expand", RegistryExpandString, std::string("%HOME%\0", 7), ""},
        {"binary", RegistryBinary, std::string("\x01\x02", 2), ""},
        {"empty", RegistryString, std::string(), ""},
    };
    for (const Case &c : cases)
        set(RegistryTree::LocalMachine64, "Software\\Values", c.name, c.type, c.data);
    const RegistryHelper registry = helper();
    for (const Case &c : cases)
        EXPECT_EQ(registry.readString(RegistryRoot::LocalMachine, "Software\\Values", c.name, RegistryView::View64),
                  c.text)
            << c.name;
    // A missing value and an empty one read alike, so this call cannot tell whether a value
    // exists.
    EXPECT_EQ(registry.readString(RegistryRoot::LocalMachine, "Software\\Values", "missing", RegistryView::View64),
              "");
}

TEST_F(Registry, ValuesWithoutTypeAreNotListed)
{
    const std::string key = "Software\\Brindle Fox\\Ampliro 3\\installation\\ServerPaths";
    set(RegistryTree::CurrentUser, key, "first", RegistryNone, "");
    set(RegistryTree::CurrentUser, key, "second", RegistryString, std::string("x\0", 2));
    set(RegistryTree::CurrentUser, key, "", RegistryDword, dword(0));
    // The value with the empty name has a type and is listed under its empty name, while "first"
    // has none and is left out. The names come in the order in which they were written.
    EXPECT_EQ(helper().valueNames(RegistryRoot::CurrentUser, key), (Names{"second", ""}));
    EXPECT_EQ(helper().valueNames(RegistryRoot::CurrentUser, key + "\\missing"), Names{});
}

TEST_F(Registry, NamesMatchIgnoringCaseAndKeepTheirSpelling)
{
    set(RegistryTree::LocalMachine64, "Software\\adobe\\Photoshop\\60.0", "ApplicationPath", RegistryString,
        std::string("/apps/ps\0", 9));
    set(RegistryTree::LocalMachine64, "SOFTWARE\\ADOBE\\photoshop\\60.0", "applicationpath", RegistryString,
        std::string("/apps/ps60\0", 11));
    const RegistryHelper registry = helper();
    // The second write spelled the path in another case and still reached the same keys, so there
    // is one Photoshop key, spelled as it was first written.
    EXPECT_EQ(registry.subkeyNames(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe", RegistryView::View64),
              Names{"Photoshop"});
    // The value's name matched as well, so the second write replaced the first path and did not
    // add another value.
    EXPECT_EQ(registry.readString(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe\\PHOTOSHOP\\60.0",
                                  "APPLICATIONPATH", RegistryView::View64),
              "/apps/ps60");
    EXPECT_EQ(registry.deleteTree(RegistryRoot::LocalMachine, "software", "ADOBE", RegistryView::View64), RegistryOk);
    // Both writes are gone with the one key. They were the only value in the tree, so Software no
    // longer exists either and lists nothing.
    EXPECT_EQ(registry.subkeyNames(RegistryRoot::LocalMachine, "Software", RegistryView::View64), Names{});
}

TEST_F(Registry, WithoutWow64ThereIsOneMachineTree)
{
    set(RegistryTree::LocalMachine32, "SOFTWARE\\Adobe\\Photoshop\\60.0", "PluginPath", RegistryString,
        std::string("/ps\0", 4));
    // Without the second view, the 32-bit tree is the one machine tree, and the default view reads
    // it as well.
    const RegistryHelper registry = helper(false);
    // Reading in the 64-bit view finds nothing and does not fall back to the other tree. Deleting,
    // further down, does reach it.
    EXPECT_EQ(registry.subkeyNames(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe\\Photoshop", RegistryView::View64),
              Names{});
    EXPECT_EQ(registry.readString(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe\\Photoshop\\60.0", "PluginPath",
                                  RegistryView::View64),
              "");
    for (RegistryView view : {RegistryView::View32, RegistryView::Default})
        EXPECT_EQ(registry.readString(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe\\Photoshop\\60.0", "PluginPath",
                                      view),
                  "/ps");
    // A deletion asking for the 64-bit view reaches the only tree there is.
    EXPECT_EQ(registry.deleteTree(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe", "Photoshop", RegistryView::View64),
              RegistryOk);
    EXPECT_EQ(registry.subkeyNames(RegistryRoot::LocalMachine, "SOFTWARE\\Adobe", RegistryView::View32), Names{});
}

TEST_F(Registry, ADamagedFileReadsEmptyAndIsNeverRewritten)
{
    set(RegistryTree::LocalMachine64, "Software\\Classes\\.jpg\\OpenWithProgIds", "BrindleFox.Ampliro.1.Image",
        RegistryNone, "");
    set(RegistryTree::LocalMachine64, "Software\\Classes\\.jpg\\OpenWithProgIds", "Other", RegistryString,
        std::string("x\0", 2));
    const std::string path = store().filePath(RegistryTree::LocalMachine64);
    // A well-formed file as the store itself writes it, from which the damaged ones are cut.
    const std::string good = readFile(path);
    ASSERT_FALSE(good.empty());

    std::vector<std::string> damaged;
    // Every cut, the line ends included: a cut file lacks its end line.
    for (std::size_t size = 0; size < good.size(); ++size)
        damaged.push_back(good.substr(0, size));
    // A complete file must also end at its end line, so a key behind that line spoils it.
    damaged.push_back(good + "K\tafter the end\n");
    damaged.push_back("garbage\n");
    // A value line before any key line has no key to belong to.
    damaged.push_back(std::string("AmpliroRegistryStore 1\nV\tno key\t1\t00\nend\n"));
    damaged.push_back(std::string("AmpliroRegistryStore 1\nK\ta\nV\tx\t1\t0\nend\n"));   // odd hex
    damaged.push_back(std::string("AmpliroRegistryStore 1\nK\ta\nV\tx\t1\tzz\nend\n"));  // not hex
    damaged.push_back(std::string("AmpliroRegistryStore 1\nK\ta%zz\nend\n"));            // bad escape
    // The type number does not fit into 32 bits.
    damaged.push_back(std::string("AmpliroRegistryStore 1\nK\ta\nV\tx\t99999999999\t\nend\n"));
    // Names match ignoring case, so "x" and "X" are one value given twice.
    damaged.push_back(std::string("AmpliroRegistryStore 1\nK\ta\nV\tx\t1\t\nV\tX\t1\t\nend\n")); // twice
    // One byte more than 4 MiB, without a single valid line.
    damaged.push_back(std::string(4 * 1024 * 1024 + 1, 'x'));

    const RegistryHelper registry = helper();
    for (const std::string &bytes : damaged) {
        ASSERT_TRUE(writeFile(path, bytes));
        // Only the start of the bytes is shown on a failure, as the largest case would fill the
        // output.
        const std::string what = bytes.substr(0, 60);
        // Reading takes the damaged file for an empty tree and reports no error. The three changes
        // below must not do the same, or saving the supposedly empty tree would destroy what can
        // still be recovered from the file.
        EXPECT_EQ(registry.subkeyNames(RegistryRoot::LocalMachine, "Software\\Classes", RegistryView::View64),
                  Names{})
            << what;
        EXPECT_EQ(registry.readString(RegistryRoot::LocalMachine, "Software\\Classes\\.jpg\\OpenWithProgIds",
                                      "Other", RegistryView::View64),
                  "")
            << what;
        EXPECT_EQ(registry.deleteValue(RegistryRoot::LocalMachine, "Software\\Classes\\.jpg\\OpenWithProgIds",
                                       "BrindleFox.Ampliro.1.Image", RegistryView::View64),
                  RegistryCorrupt)
            << what;
        EXPECT_EQ(registry.deleteTree(RegistryRoot::LocalMachine, "Software", "", RegistryView::View64),
                  RegistryCorrupt)
            << what;
        // Adding a value is refused as well, because the rest of the file would have to be written
        // again with it.
        EXPECT_EQ(store().setValue(RegistryTree::LocalMachine64, "Software", "new", RegistryString, "x"),
                  RegistryCorrupt)
            << what;
        // After two deletions and one write were refused, the file must still hold every byte put
        // there above.
        EXPECT_EQ(readFile(path), bytes) << what;
    }
}

TEST_F(Registry, ARewrittenStoreReloadsEqual)
{
    RegistryKey tree;
    // A value of the root itself, outside any key and with an empty name.
    tree.values.push_back({"", RegistryString, std::string("root default\0", 13)});
    // Only backslashes part the path, so tab, percent sign, quotes and blanks all end up in key
    // names. Tab and percent sign matter most, as the file uses them to part its fields and to
    // mark escapes. The reference points into the tree, so it is used up before makePath() is
    // called again, which may move the keys.
    RegistryKey &odd = tree.makePath("Software\\Name with\ttab\\100% & \"quotes\"\\Ünïcødé 東京");
    // Five bytes given with their length: NUL, ff, line break, tab and percent sign. A reader that
    // took the data for a C string would lose them all.
    odd.values.push_back({"line\nbreak", RegistryBinary, std::string("\0\xff\n\t%", 5)});
    odd.values.push_back({"", RegistryDword, dword(7)});
    odd.values.push_back({"back\\slash", RegistryMultiString, std::string("a\0b\0\0", 5)});
    // A key without values is saved too, as long as the tree has a value somewhere. The lookup
    // below finds it again after the reload.
    tree.makePath("Software\\Empty key kept");
    tree.makePath("Software\\Classes\\.jpg").values.push_back({"x", RegistryNone, ""});

    // Saves and loads whole trees, without the helper, so the test compares all that the file
    // holds and not just what a query returns.
    ASSERT_EQ(store().save(RegistryTree::ClassesRoot, tree), RegistryOk);
    RegistryKey reloaded;
    ASSERT_EQ(store().load(RegistryTree::ClassesRoot, reloaded), RegistryOk);
    // On a difference the message shows the file, which tells whether writing or reading went
    // wrong.
    EXPECT_TRUE(sameTree(tree, reloaded)) << readFile(store().filePath(RegistryTree::ClassesRoot));
    EXPECT_TRUE(helper().keyExists(RegistryRoot::ClassesRoot, "software\\empty KEY kept", RegistryView::Default));

    // A tree left without values is no file at all.
    ASSERT_EQ(store().save(RegistryTree::ClassesRoot, RegistryKey()), RegistryOk);
    // The file written by the first save must be removed; leaving it would bring the old keys back
    // at the next load.
    EXPECT_FALSE(exists(store().filePath(RegistryTree::ClassesRoot)));
}

TEST_F(Registry, AStoreThatCannotBeWrittenSaysSo)
{
    // A file where the store's folder should be: no user can write there.
    ASSERT_TRUE(writeFile(temp.file("blocked"), "a file"));
    // Both places lead through the plain file, so neither of their folders can be made.
    const RegistryStore blocked = storeIn({"blocked", "machine"}, {"blocked", "user"});
    EXPECT_EQ(blocked.setValue(RegistryTree::CurrentUser, "Software", "x", RegistryString, "x"),
              RegistryNotWritable);

    // Without a known installation folder nothing is read or written.
    const RegistryHelper unknown(storeIn({}, {"user"}), true);
    // No folder means no path, and an empty one tells the caller so.
    EXPECT_EQ(unknown.store().filePath(RegistryTree::LocalMachine64), "");
    EXPECT_EQ(unknown.store().setValue(RegistryTree::LocalMachine64, "Software", "x", RegistryString, "x"),
              RegistryNotWritable);
    // A deletion reads first, finds an empty tree and answers that there was nothing to delete.
    // The write above has to report its failure, since its value would otherwise be lost
    // unnoticed.
    EXPECT_EQ(unknown.deleteTree(RegistryRoot::LocalMachine, "Software", "", RegistryView::View64),
              RegistryMissing);
    // The empty path names the root of the tree, which has no keys here.
    EXPECT_EQ(unknown.subkeyNames(RegistryRoot::LocalMachine, "", RegistryView::View64), Names{});
}

// A folder or file of the store that is a link is neither read nor written:
// what it leads to stays as it was. A file that is no regular one is
// damaged, and never waited on.
TEST_F(Registry, AStoreReachedThroughALinkIsNeitherReadNorWritten)
{
    const std::string other = temp.file("other");
    const RegistryStore elsewhere = storeIn({"other"}, {"other-user"});
    // A valid store behind the links: if one were followed, Software\Classes would list X and the
    // check for an empty list would fail.
    ASSERT_EQ(elsewhere.setString(RegistryTree::LocalMachine64, "Software\\Classes\\X", "", "x"), RegistryOk);
    const std::string otherFile = elsewhere.filePath(RegistryTree::LocalMachine64);
    // Taken before any link is made and compared after each case, so a change to any file behind a
    // link is seen.
    const auto before = snapshot(other);

    struct Case
    {
        const char *what;
        // Puts the odd folder or file in place and returns whether that worked. It is given the
        // folder of the machine store and the path of the tree's file inside it.
        std::function<bool(const std::string &folder, const std::string &file)> make;
        // Loading, deleting and writing must all answer with this code.
        int result;
    };
    const Case cases[] = {
        {"its folder is a link", [&](const std::string &folder, const std::string &) {
             // The folder itself is the link here, so it is not created first as in the other two
             // cases.
             return ::symlink(other.c_str(), folder.c_str()) == 0; }, RegistryLinked},
        {"its file is a link", [&](const std::string &folder, const std::string &file) {
             return ::mkdir(folder.c_str(), 0700) == 0 && ::symlink(otherFile.c_str(), file.c_str()) == 0; },
         RegistryLinked},
        {"its file is a named pipe", [&](const std::string &folder, const std::string &file) {
             // Opening a pipe to read waits until someone opens it to write, and nobody does here.
             // A store that simply opened the file would hang the test instead of failing it.
             return ::mkdir(folder.c_str(), 0700) == 0 && ::mkfifo(file.c_str(), 0600) == 0; }, RegistryCorrupt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs the place free. remove_all() removes a link itself and does not follow
        // it, so the store left behind the first link remains for the next case.
        std::filesystem::remove_all(temp.file("machine"));
        ASSERT_TRUE(c.make(temp.file("machine"), store().filePath(RegistryTree::LocalMachine64)));
        const RegistryHelper registry = helper();
        RegistryKey tree;
        EXPECT_EQ(store().load(RegistryTree::LocalMachine64, tree), c.result);
        // Reading gives no error, just an empty list, as with a damaged file; the code is seen
        // only by loading or changing the store.
        EXPECT_EQ(registry.subkeyNames(RegistryRoot::LocalMachine, "Software\\Classes", RegistryView::View64),
                  Names{});
        EXPECT_EQ(registry.deleteTree(RegistryRoot::LocalMachine, "Software", "Classes", RegistryView::View64),
                  c.result);
        // Runs after the refused deletion, so the snapshot below covers both ways of changing the
        // store.
        EXPECT_EQ(store().setString(RegistryTree::LocalMachine64, "Software", "new", "x"), c.result);
        EXPECT_EQ(snapshot(other), before);
    }
}
