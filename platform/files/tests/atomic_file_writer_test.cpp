// A file replaced by a text written piece by piece: the same bytes in the
// same order, the target untouched until the commit, and a write that fails
// on the writer's thread reported by the commit.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/files/atomic_file_writer.h"
#include "platform/foundation/tests/child_process.h"
#include "platform/foundation/tests/file_bytes.h"
#include "platform/foundation/tests/temporary_folder.h"

namespace fs = std::filesystem;
using namespace ns::files;
using ns::testing::TemporaryFolder;
using ns::testing::entriesIn;
using ns::testing::readBytes;
using ns::testing::writeBytes;

namespace {

// Pieces of every length from 1 byte up to past a block, each byte telling
// where it stands, so that a piece lost, doubled or out of order shows.
std::string appendPieces(AtomicFileWriter& writer, std::size_t total) {
    std::string expected;
    std::size_t length = 1;
    while (expected.size() < total) {
        std::string piece;
        for (std::size_t i = 0; i < length; ++i) piece += static_cast<char>('a' + (expected.size() + i) * 7 % 26);
        if (!writer.append(piece)) break;
        expected += piece;
        length = length * 3 % 700001 + 1;
    }
    return expected;
}

}  // namespace

TEST(AtomicFileWriter, WritesEveryPieceInOrderAndReplacesOnlyAtTheCommit) {
    struct Case {
        const char* name;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"nothing", 0},
        {"less than a block, written at the commit", 1000},
        {"many blocks, written while more are appended", 9u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder dir;
        const std::string path = dir / "file";
        writeBytes(path, "old");
        auto writer = AtomicFileWriter::open(path, 0600);
        ASSERT_TRUE(writer) << writer.error.message;
        const std::string expected = appendPieces(*writer, c.bytes);
        EXPECT_EQ(readBytes(path), "old") << "the target is replaced by the commit, not before";
        auto committed = writer->commit(Durability::Sync);
        ASSERT_TRUE(committed) << committed.error.message;
        EXPECT_TRUE(readBytes(path) == expected) << "the file differs from the pieces appended";
        EXPECT_EQ(entriesIn(dir.path()), 1u) << "no temporary file is left";
    }
}

TEST(AtomicFileWriter, AWriterLeftUncommittedLeavesTheTargetAndNothingElse) {
    TemporaryFolder dir;
    const std::string path = dir / "file";
    writeBytes(path, "old");
    {
        auto writer = AtomicFileWriter::open(path, 0600);
        ASSERT_TRUE(writer) << writer.error.message;
        (void)appendPieces(*writer, 5u << 20);
    }
    EXPECT_EQ(readBytes(path), "old");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(AtomicFileWriter, RefusesWhatWriteFileAtomicallyRefuses) {
    TemporaryFolder dir;
    fs::create_directory(dir / "folder");
    auto writer = AtomicFileWriter::open(dir / "folder", 0600);
    ASSERT_FALSE(writer);
    EXPECT_EQ(writer.error.message, "will not replace " + (dir / "folder") + ": a directory");
}

TEST(AtomicFileWriter, AWriteThatFailsOnItsThreadFailsTheCommitAndLeavesTheTarget) {
    // The file size limit makes a write fail part-way, after several blocks
    // went through the writer's thread; the child keeps the limit to itself.
    TemporaryFolder dir;
    const std::string path = dir / "file";
    writeBytes(path, "old");
    const std::string failure = ns::testing::runInChild([&]() -> std::string {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{3u << 20, 3u << 20};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
        auto writer = AtomicFileWriter::open(path, 0600);
        if (!writer) return "open: " + writer.error.message;
        // Appending stops taking pieces once a write failed, so that the
        // caller stops making a text that cannot be stored.
        if (appendPieces(*writer, 64u << 20).size() >= (64u << 20)) return "every piece was taken";
        auto committed = writer->commit(Durability::Sync);
        if (committed) return "the commit succeeded past the file size limit";
        if (committed.error.message != "cannot write " + path + ": File too large")
            return "message: " + committed.error.message;
        return "";
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(readBytes(path), "old");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}
