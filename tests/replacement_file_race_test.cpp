// The picture's file against another program that changes the destination while the picture is
// drawn: the tool never renames over a file it did not mean to replace.
#include "picture/replacement_file.h"
#include "test_support.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

class ReplacementRace : public testing_support::ScratchFolder
{
  protected:
    ReplacementRace() : ScratchFolder("meshinfo-race") {}
};

// Nothing was there at Open; another program writes the name before the picture is done.
TEST_F(ReplacementRace, AFileThatAppearedIsLeftAlone)
{
    const std::string target = (dir_ / "out.png").string();
    meshinfo::ReplacementFile file;
    std::string error;
    ASSERT_TRUE(file.Open(target, {}, error)) << error;
    std::fputs("picture", file.file());
    Write("out.png", "someone else's file");
    EXPECT_FALSE(file.Commit(error));
    EXPECT_EQ("will not write the picture to " + target +
                  ": a file of that name appeared while the picture was written",
              error);
    EXPECT_EQ("someone else's file", testing_support::ReadFile(target));
    EXPECT_EQ((std::vector<std::string>{"out.png"}), Files());
}

// An older picture was there at Open; before the rename the name comes to stand for a model being
// read (a hard link), or for a folder: neither is replaced.
TEST_F(ReplacementRace, TheDestinationIsCheckedAgainstTheInputsAtTheRename)
{
    const std::string model = Write("part.stl", "the model");
    const std::string target = Write("out.png", "an older picture");
    {
        meshinfo::ReplacementFile file;
        std::string error;
        ASSERT_TRUE(file.Open(target, {model}, error)) << error;
        std::fputs("picture", file.file());
        fs::remove(target);
        fs::create_hard_link(model, target);
        EXPECT_FALSE(file.Commit(error));
        EXPECT_EQ("will not write the picture to " + target + ": it is the model file " + model, error);
        EXPECT_EQ("the model", testing_support::ReadFile(model));
    }
    fs::remove(target);
    Write("out.png", "an older picture");
    meshinfo::ReplacementFile file;
    std::string error;
    ASSERT_TRUE(file.Open(target, {model}, error)) << error;
    fs::remove(target);
    fs::create_directory(target);
    EXPECT_FALSE(file.Commit(error));
    EXPECT_EQ("will not write the picture to " + target + ": it is a directory, not a regular file", error);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ((std::vector<std::string>{"out.png", "part.stl"}), Files());
}

// The ordinary case still works: an older picture, unchanged since Open, is replaced.
TEST_F(ReplacementRace, AnUnchangedOlderPictureIsReplaced)
{
    const std::string target = Write("out.png", "an older picture");
    meshinfo::ReplacementFile file;
    std::string error;
    ASSERT_TRUE(file.Open(target, {}, error)) << error;
    std::fputs("picture", file.file());
    ASSERT_TRUE(file.Commit(error)) << error;
    EXPECT_EQ("picture", testing_support::ReadFile(target));
    EXPECT_EQ((std::vector<std::string>{"out.png"}), Files());
}

} // namespace
