/*
 * Sets, reads, lists and removes extended attributes on a temporary file through the MetaData
 * functions, and checks some results with the system calls directly. Names are given and listed
 * without the "user." prefix that is used on disk. Failures come back as errno values or as
 * kParamErr for a name that is refused.
 */
#include "engine/ExtendedAttributes.h"

#include "support/Fixtures.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sys/xattr.h>

using namespace korvane::test;

namespace {

class ExtendedAttributes : public ::testing::Test {
protected:
    void SetUp() override
    {
        file_ = (dir_ / "file.txt").string();
        std::ofstream(file_) << "x";
        // Probes with a one-byte attribute, since not every file system supports them. The probe
        // is removed again so that the tests start with an empty list.
        if (setxattr(file_.c_str(), "user.probe", "1", 1, 0) != 0)
            GTEST_SKIP() << "this file system has no user extended attributes";
        removexattr(file_.c_str(), "user.probe");
    }
    TempDir dir_;
    std::string file_;
};

TEST_F(ExtendedAttributes, RoundTripListAndRemove)
{
    EXPECT_TRUE(MetaDataAPIsAvailable());
    // Starts as a non-null dummy, so the null below proves that the call wrote an empty list.
    MetaDataNameValueList* list = reinterpret_cast<MetaDataNameValueList*>(1);
    EXPECT_EQ(MetaDataNameValueListCopy(file_.c_str(), &list), noErr);
    EXPECT_EQ(list, nullptr);

    ASSERT_EQ(MetaDataSetValue(file_.c_str(), "com.example.note", "hello", 5), noErr);
    ASSERT_EQ(MetaDataSetValue(file_.c_str(), "empty", "", 0), noErr);
    char* value = nullptr;
    int32_t length = -1;
    ASSERT_EQ(MetaDataCopyValue(file_.c_str(), "com.example.note", &value, &length), noErr);
    // The length leaves out the terminating zero that EXPECT_STREQ relies on; an empty value is
    // therefore a valid buffer holding just that zero. The caller frees it.
    EXPECT_EQ(length, 5);
    EXPECT_STREQ(value, "hello");
    std::free(value);
    ASSERT_EQ(MetaDataCopyValue(file_.c_str(), "empty", &value, &length), noErr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(value[0], 0);
    std::free(value);
    // The stored name carries the user namespace.
    EXPECT_EQ(getxattr(file_.c_str(), "user.com.example.note", nullptr, 0), 5);

    ASSERT_EQ(MetaDataNameValueListCopy(file_.c_str(), &list), noErr);
    int count = 0;
    // Checks names without regard to order, as the system promises none.
    for (MetaDataNameValueList* node = list; node; node = node->next) {
        ++count;
        EXPECT_TRUE(std::string(node->name) == "com.example.note" || std::string(node->name) == "empty");
    }
    EXPECT_EQ(count, 2);
    MetaDataNameValueListFree(list);

    EXPECT_EQ(MetaDataRemoveValue(file_.c_str(), "empty"), noErr);
    EXPECT_EQ(MetaDataCopyValue(file_.c_str(), "empty", &value, &length), ENODATA);
    EXPECT_EQ(MetaDataRemoveValue(file_.c_str(), "empty"), ENODATA);
}

TEST_F(ExtendedAttributes, RefusesOtherNamespacesAndMissingFiles)
{
    EXPECT_EQ(MetaDataSetValue(file_.c_str(), "trusted.x", "1", 1), kParamErr);
    EXPECT_EQ(MetaDataSetValue(file_.c_str(), "security.selinux", "1", 1), kParamErr);
    EXPECT_EQ(MetaDataSetValue(file_.c_str(), "", "1", 1), kParamErr);
    // A name that already has the prefix is stored as it is, not as "user.user.explicit".
    EXPECT_EQ(MetaDataSetValue(file_.c_str(), "user.explicit", "1", 1), noErr);
    EXPECT_EQ(getxattr(file_.c_str(), "user.explicit", nullptr, 0), 1);
    std::string missing = (dir_ / "missing").string();
    EXPECT_EQ(MetaDataCopyValue(missing.c_str(), "x", nullptr, nullptr), ENOENT);
    MetaDataNameValueList* list = nullptr;
    EXPECT_EQ(MetaDataNameValueListCopy(missing.c_str(), &list), ENOENT);
}

}  // namespace
