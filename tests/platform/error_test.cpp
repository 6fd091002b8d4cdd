/*
 * Checks the two texts an error carries, a plain message and a diagnostic that adds the kind, for
 * errors made by the program and from errno.
 */
#include "platform/error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace brindlecap {
namespace {

TEST(ErrorTest, ProgramErrorNamesKindAndQuotesMessage) {
    auto e = Error::make(ErrorKind::InvalidData, "USB fraud detected");
    EXPECT_EQ(e.message(), "USB fraud detected");
    EXPECT_EQ(e.diagnostic(), "invalid data: \"USB fraud detected\"");
}

TEST(ErrorTest, QuotesEscapeQuotesBackslashesAndControls) {
    auto e = Error::make(ErrorKind::Other, "a \"b\" \\ c\nd\x01");
    // Newline becomes \n and byte 1 becomes \x01, so a diagnostic stays on one line.
    EXPECT_EQ(e.diagnostic(), "other: \"a \\\"b\\\" \\\\ c\\nd\\x01\"");
}

TEST(ErrorTest, SystemErrorGivesCodeKindAndText) {
    auto e = Error::from_errno(ENOSPC);
    EXPECT_EQ(e.kind(), ErrorKind::StorageFull);
    EXPECT_EQ(e.message(), "No space left on device");
    EXPECT_EQ(e.diagnostic(), "os error 28 (storage full): No space left on device");
}

TEST(ErrorTest, ErrnoKinds) {
    // EDQUOT shares StorageFull with ENOSPC above; EIO shows a code landing in Other.
    const std::pair<int, ErrorKind> cases[] = {
        {ENOENT, ErrorKind::NotFound},          {EACCES, ErrorKind::PermissionDenied},
        {EDQUOT, ErrorKind::StorageFull},       {EINTR, ErrorKind::Interrupted},
        {EROFS, ErrorKind::ReadOnlyFilesystem}, {EIO, ErrorKind::Other},
    };
    for (auto [code, kind] : cases) EXPECT_EQ(kind_from_errno(code), kind) << code;
}

}  // namespace
}  // namespace brindlecap
