// Files as the logic uses them, the same on Linux and on Windows (run there
// under Wine): UTF-8 names, whole appends from many writers, the desk's
// lock, temporary and in-memory streams, a file watched beside its stream.
#include "base/platform_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// A folder of its own under the temporary folder, gone afterwards.
class PlatformFile : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> n{0};
    dir = fs::path(platform::TempDir()) /
          ("corvane-platform-" + std::to_string(platform::ProcessId()) + "-" + std::to_string(n++));
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // A path in the folder, as UTF-8.
  std::string Path(const std::string& utf8) const { return Utf8(dir / fs::u8path(utf8)); }
  static std::string Slurp(const std::string& path) {
    FILE* f = platform::OpenFile(path, "rb");
    if (!f) return "<none>";
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
  }
  fs::path dir;
};

TEST_F(PlatformFile, NamesAreUtf8WhateverTheCodePage) {
  // Ł and ✓ are in no ANSI code page of Western Windows.
  const std::string name = Path("liste \xC5\x81\xC3\xB3\x64\xC5\xBA \xE2\x9C\x93.csv");
  EXPECT_FALSE(platform::Exists(name));
  EXPECT_EQ(platform::RegularFileSize(name), -1);
  FILE* f = platform::OpenFile(name, "wb");
  ASSERT_NE(f, nullptr);
  fputs("Anna,Blue,x\n", f);
  fclose(f);
  EXPECT_TRUE(platform::Exists(name));
  EXPECT_EQ(platform::RegularFileSize(name), 12);
  EXPECT_EQ(Slurp(name), "Anna,Blue,x\n");
  // The name on disk is the same characters, as the system lists them.
  bool listed = false;
  for (const auto& e : fs::directory_iterator(dir))
    listed |= Utf8(e.path().filename()) == Utf8(fs::u8path(name).filename());
  EXPECT_TRUE(listed);
  // A folder is not a regular file: a script or a list is never read from one.
  EXPECT_TRUE(platform::Exists(Utf8(dir)));
  EXPECT_EQ(platform::RegularFileSize(Utf8(dir)), -1);
}

TEST_F(PlatformFile, AppendsCreateTheFileAndKeepEachTextWhole) {
  const std::string log = Path("log.csv");
  bool opened = false;
  std::string reason;
  ASSERT_TRUE(platform::AppendAtOnce(log, "a,1\n", &opened, &reason)) << reason;
  ASSERT_TRUE(platform::AppendAtOnce(log, "b,2\n", &opened, &reason)) << reason;
  EXPECT_EQ(Slurp(log), "a,1\nb,2\n");

  // A folder where the file should be: not opened, and the system says why.
  const std::string folder = Path("folder.csv");
  fs::create_directory(fs::u8path(folder));
  EXPECT_FALSE(platform::AppendAtOnce(folder, "x\n", &opened, &reason));
  EXPECT_FALSE(opened);
  EXPECT_FALSE(reason.empty());
  // A folder that is not there.
  EXPECT_FALSE(platform::AppendAtOnce(Path("gone/log.csv"), "x\n", &opened, &reason));
  EXPECT_FALSE(opened);
}

TEST_F(PlatformFile, AppendsFromManyWritersNeverInterleave) {
  const std::string log = Path("shared.csv");
  constexpr int kWriters = 4, kRows = 150;
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      // Long rows: a write that went in two pieces would show.
      const std::string row =
          "writer " + std::to_string(w) + "," + std::string(700, 'a' + w) + "\n";
      bool opened;
      std::string reason;
      for (int i = 0; i < kRows; ++i)
        if (!platform::AppendAtOnce(log, row, &opened, &reason)) ++failures;
    });
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(failures, 0);
  std::istringstream in(Slurp(log));
  std::map<int, int> rows;
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    ASSERT_EQ(line.size(), 9u + 700u) << "line " << lines;
    const int w = line[7] - '0';
    ASSERT_EQ(line.substr(9), std::string(700, 'a' + w)) << "line " << lines;
    ++rows[w];
  }
  EXPECT_EQ(lines, kWriters * kRows);
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(rows[w], kRows) << w;
}

TEST_F(PlatformFile, TheLockIsForOneHolderWhoSaysWhoItIs) {
  const std::string path = Path("list-journal.csv.lock");
  std::string holder;
  {
    platform::FileLock first;
    ASSERT_EQ(first.Take(path, "the desk of process 1 on a", &holder),
              platform::FileLock::Result::kTaken);
    EXPECT_TRUE(first.Held());
    platform::FileLock second;
    EXPECT_EQ(second.Take(path, "the desk of process 2 on b", &holder),
              platform::FileLock::Result::kHeld);
    EXPECT_EQ(holder, "the desk of process 1 on a");
    EXPECT_FALSE(second.Held());
  }
  // The first one gone, the lock goes with it.
  platform::FileLock third;
  EXPECT_EQ(third.Take(path, "the desk of process 3 on c", &holder),
            platform::FileLock::Result::kTaken);
  EXPECT_EQ(Slurp(path), "the desk of process 3 on c");
  platform::FileLock none;
  EXPECT_EQ(none.Take(Path("gone/x.lock"), "me", &holder), platform::FileLock::Result::kNoFile);
}

TEST_F(PlatformFile, TemporaryAndInMemoryStreamsReadBackTheirBytes) {
  FILE* spool = platform::AnonymousFile();
  ASSERT_NE(spool, nullptr);
  const std::string bytes("one\0two\r\n\xFF\xFE", 12);
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), spool), bytes.size());
  ASSERT_EQ(fseek(spool, 0, SEEK_SET), 0);
  char back[32] = {};
  EXPECT_EQ(fread(back, 1, sizeof back, spool), bytes.size());
  EXPECT_EQ(std::string(back, bytes.size()), bytes);
  fclose(spool);

  FILE* mem = platform::MemoryFile(bytes.data(), bytes.size());
  ASSERT_NE(mem, nullptr);
  std::string read;
  for (int c; (c = platform::GetByte(mem)) != EOF;) read += static_cast<char>(c);
  EXPECT_EQ(read, bytes);
  fclose(mem);
}

TEST_F(PlatformFile, AWatchedFileIsReadWithoutMovingItsStream) {
  const std::string path = Path("list.csv");
  { std::ofstream(fs::u8path(path), std::ios::binary) << "0123456789"; }
  FILE* f = platform::OpenFile(path, "rb");
  ASSERT_NE(f, nullptr);
  platform::WatchedFile watched;
  ASSERT_TRUE(watched.Open(f, path));
  long long size = 0, time = 0;
  ASSERT_TRUE(watched.Stamp(&size, &time));
  EXPECT_EQ(size, 10);
  EXPECT_EQ(platform::GetByte(f), '0');
  char at[4] = {};
  EXPECT_EQ(watched.ReadAt(at, 3, 6), 3);
  EXPECT_EQ(std::string(at, 3), "678");
  EXPECT_EQ(watched.ReadAt(at, 4, 8), 2);  // up to the end
  EXPECT_EQ(platform::GetByte(f), '1');    // the stream goes on where it was
  // An edit shows in the stamp.
  bool opened;
  std::string reason;
  ASSERT_TRUE(platform::AppendAtOnce(path, "abc", &opened, &reason)) << reason;
  long long size2 = 0, time2 = 0;
  ASSERT_TRUE(watched.Stamp(&size2, &time2));
  EXPECT_EQ(size2, 13);
  fclose(f);
  watched.Close();
  EXPECT_FALSE(watched.IsOpen());
}

TEST(PlatformTime, LocalTimeNamesItsOffset) {
  struct tm t {};
  const std::string zone = platform::LocalTime(86400 * 365, &t);
  EXPECT_TRUE(std::regex_match(zone, std::regex("[+-](0[0-9]|1[0-4])[0-5][0-9]"))) << zone;
  EXPECT_TRUE(t.tm_year == 70 || t.tm_year == 71) << t.tm_year;
  EXPECT_GT(platform::ProcessId(), 0);
  EXPECT_FALSE(platform::HostName().empty());
}

}  // namespace
