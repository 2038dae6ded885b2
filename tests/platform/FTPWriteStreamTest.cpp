#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/net/FTPWriteStream.h"
#include "platform/net/FileReadStream.h"
#include "tests/support/CaseName.h"
#include "tests/support/FtpServer.h"

using namespace platform;
using namespace std::chrono_literals;
using testsupport::FtpServer;
using testsupport::runMainLoopUntil;
using testsupport::seededBytes;

namespace {

// Writes `data` through a stream in pieces of at most `chunk` bytes on each space event, and
// closes the stream (as an uploader does) on the first space event after the last byte.
class Pump : public StreamDelegate {
public:
    Pump(std::shared_ptr<FTPWriteStream> stream, std::string data, size_t chunk)
        : stream(std::move(stream)), data(std::move(data)), chunk(chunk) {}

    void streamHandleEvent(Stream& s, StreamEvent event) override {
        events.push_back(event);
        if (event == StreamEvent::ErrorOccurred) {
            finished = true;
            return;
        }
        if (event != StreamEvent::HasSpaceAvailable) return;
        EXPECT_TRUE(stream->hasSpaceAvailable());
        if (offset == data.size()) {
            stream->removeFromRunLoop(RunLoop::main(), RunLoopMode::Default);
            stream->setDelegate(nullptr);
            stream->close();
            finished = true;
            return;
        }
        size_t offered = std::min(chunk, data.size() - offset);
        int64_t n = stream->write(reinterpret_cast<const uint8_t*>(data.data()) + offset, offered);
        ASSERT_GE(n, 1) << "a space event promises room for at least one byte";
        if (static_cast<size_t>(n) < offered) ++partialWrites;
        offset += static_cast<size_t>(n);
    }

    size_t count(StreamEvent e) const { return std::count(events.begin(), events.end(), e); }

    std::shared_ptr<FTPWriteStream> stream;
    std::string data;
    size_t chunk;
    size_t offset = 0;
    int partialWrites = 0;
    bool finished = false;
    std::vector<StreamEvent> events;
};

struct CallbackDelegate : StreamDelegate {
    std::function<void(Stream&, StreamEvent)> onEvent;
    void streamHandleEvent(Stream& s, StreamEvent e) override {
        if (onEvent) onEvent(s, e);
    }
};

// Writes an endless pattern, for the tests that break the connection mid-transfer.
class EndlessWriter : public StreamDelegate {
public:
    void streamHandleEvent(Stream& s, StreamEvent event) override {
        events.push_back(event);
        if (event == StreamEvent::HasSpaceAvailable && written < limit) {
            size_t offered = static_cast<size_t>(std::min<uint64_t>(block.size(), limit - written));
            int64_t n = static_cast<OutputStream&>(s).write(block.data(), offered);
            if (n > 0) written += static_cast<uint64_t>(n);
        }
    }
    size_t count(StreamEvent e) const { return std::count(events.begin(), events.end(), e); }

    std::vector<uint8_t> block = std::vector<uint8_t>(32768, 0x5a);
    uint64_t written = 0;
    uint64_t limit = UINT64_MAX;
    std::vector<StreamEvent> events;
};

std::shared_ptr<FTPWriteStream> makeStream(const FtpServer& server, const std::string& name,
                                           const std::string& password = FtpServer::kPassword) {
    auto stream = FTPWriteStream::create(server.url() + name);
    EXPECT_TRUE(stream);
    EXPECT_TRUE(stream->setProperty(Value(FtpServer::kUser), kCFStreamPropertyFTPUserName));
    EXPECT_TRUE(stream->setProperty(Value(password), kCFStreamPropertyFTPPassword));
    return stream;
}

void start(FTPWriteStream& stream, StreamDelegate& delegate) {
    stream.setDelegate(&delegate);
    stream.scheduleInRunLoop(RunLoop::main(), RunLoopMode::Default);
    stream.open();
}

using FTPWriteStreamTest = testsupport::FtpServerTest;

struct UploadCase {
    const char* name;
    size_t size;
    size_t chunk;
    bool announceLength;
    bool mustSplitWrites;  // the stream has to take fewer bytes than offered
};

// ctest names parameterised tests after the printed parameter; the case name keeps them stable
// (the default print of a struct shows its bytes, a pointer among them).
void PrintTo(const UploadCase& c, std::ostream* os) {
    *os << c.name;
}

class FTPWriteStreamUploadTest : public FTPWriteStreamTest,
                                 public ::testing::WithParamInterface<UploadCase> {};

TEST_P(FTPWriteStreamUploadTest, ServerHoldsExactlyTheBytesWritten) {
    const auto& c = GetParam();
    auto stream = makeStream(server, "upload.bin");
    if (c.announceLength) {
        ASSERT_TRUE(stream->setProperty(Value(int64_t(c.size)), kFTPStreamPropertyUploadLength));
    }
    Pump pump(stream, seededBytes(c.size, 7), c.chunk);
    start(*stream, pump);

    ASSERT_TRUE(runMainLoopUntil([&] { return pump.finished; }));
    EXPECT_EQ(stream->streamError(), std::nullopt) << stream->streamError()->localizedDescription();
    EXPECT_EQ(stream->streamStatus(), StreamStatus::Closed);
    ASSERT_FALSE(pump.events.empty());
    EXPECT_EQ(pump.events.front(), StreamEvent::OpenCompleted);
    EXPECT_EQ(pump.count(StreamEvent::OpenCompleted), 1u);
    EXPECT_EQ(pump.count(StreamEvent::ErrorOccurred), 0u);
    EXPECT_EQ(stream->bytesAccepted(), c.size);
    // close() returns once the server has confirmed the file: no further loop pass needed.
    auto stored = server.readFile("upload.bin");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), c.size);
    EXPECT_TRUE(*stored == pump.data) << "uploaded bytes differ";
    if (c.mustSplitWrites) {
        EXPECT_GT(pump.partialWrites, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FTPWriteStreamUploadTest,
                         ::testing::Values(UploadCase{"EmptyAnnounced", 0, 32768, true, false},
                                           UploadCase{"EmptyUnannounced", 0, 32768, false, false},
                                           UploadCase{"OneByte", 1, 1, true, false},
                                           UploadCase{"ExactlyOneChunk", 32768, 32768, true, false},
                                           UploadCase{"OddChunksUnannounced", 200'003, 7'000, false, false},
                                           UploadCase{"ThreeMegabytes", 3'000'017, 32768, true, false},
                                           UploadCase{"ChunksLargerThanTheBuffer", 2'000'000, 1'000'000, true,
                                                      true}),
                         testsupport::CaseName());

TEST_F(FTPWriteStreamTest, AcceptsNoMoreThanItsBufferHolds) {
    auto stream = makeStream(server, "big.bin");
    std::vector<uint8_t> megabyte(1 << 20, 1);
    int64_t firstWrite = -2;
    CallbackDelegate delegate;
    delegate.onEvent = [&](Stream&, StreamEvent e) {
        if (e == StreamEvent::HasSpaceAvailable && firstWrite == -2)
            firstWrite = stream->write(megabyte.data(), megabyte.size());
    };
    start(*stream, delegate);
    ASSERT_TRUE(runMainLoopUntil([&] { return firstWrite != -2; }));
    EXPECT_EQ(firstWrite, int64_t(FTPWriteStream::kBufferCapacity));
    EXPECT_LT(firstWrite, int64_t(megabyte.size()));
    stream->setDelegate(nullptr);
}

TEST_F(FTPWriteStreamTest, WrongPasswordIsAnErrorEventWithoutSpaceOrOpen) {
    auto stream = makeStream(server, "denied.bin", "not-the-password");
    Pump pump(stream, "data", 4);
    start(*stream, pump);
    ASSERT_TRUE(runMainLoopUntil([&] { return pump.finished; }));
    EXPECT_EQ(pump.events, std::vector<StreamEvent>{StreamEvent::ErrorOccurred});
    EXPECT_EQ(stream->streamStatus(), StreamStatus::Error);
    auto error = stream->streamError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), FTPWriteStream::kErrorDomain);
    EXPECT_EQ(error->code(), CURLE_LOGIN_DENIED);
    EXPECT_NE(error->localizedDescription().find(server.url() + "denied.bin"), std::string::npos);
    EXPECT_EQ(error->localizedDescription().find("not-the-password"), std::string::npos);
    EXPECT_FALSE(server.readFile("denied.bin"));
    EXPECT_EQ(stream->write(reinterpret_cast<const uint8_t*>("x"), 1), -1);
}

TEST_F(FTPWriteStreamTest, ClosingBeforeTheAnnouncedLengthIsAnError) {
    struct Case {
        bool announce;
        bool expectError;
    };
    for (Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.announce ? "announced" : "unannounced");
        auto stream = makeStream(server, "short.bin");
        if (c.announce) {
            ASSERT_TRUE(stream->setProperty(Value(int64_t(100'000)), kFTPStreamPropertyUploadLength));
        }
        EndlessWriter writer;
        writer.block.resize(10'000);
        writer.limit = 50'000;
        start(*stream, writer);
        ASSERT_TRUE(runMainLoopUntil([&] { return writer.written == 50'000; }));
        stream->setDelegate(nullptr);
        stream->close();
        EXPECT_EQ(stream->streamStatus(), StreamStatus::Closed);
        ASSERT_EQ(stream->streamError().has_value(), c.expectError);
        if (c.expectError) {
            EXPECT_EQ(stream->streamError()->code(), CURLE_PARTIAL_FILE);
        } else {
            EXPECT_EQ(server.readFile("short.bin")->size(), writer.written);
        }
    }
}

TEST_F(FTPWriteStreamTest, WritingMoreThanTheAnnouncedLengthFails) {
    auto stream = makeStream(server, "long.bin");
    ASSERT_TRUE(stream->setProperty(Value(int64_t(10)), kFTPStreamPropertyUploadLength));
    int64_t result = 0;
    CallbackDelegate delegate;
    const uint8_t twenty[20] = {};
    delegate.onEvent = [&](Stream&, StreamEvent e) {
        if (e == StreamEvent::HasSpaceAvailable && result == 0) result = stream->write(twenty, sizeof twenty);
    };
    start(*stream, delegate);
    ASSERT_TRUE(runMainLoopUntil([&] { return result != 0; }));
    EXPECT_EQ(result, -1);
    ASSERT_TRUE(stream->streamError());
    EXPECT_EQ(stream->streamStatus(), StreamStatus::Error);
    stream->setDelegate(nullptr);
}

TEST_F(FTPWriteStreamTest, WritesOutsideTheOpenStateFail) {
    auto stream = makeStream(server, "never.bin");
    const uint8_t byte = 1;
    EXPECT_EQ(stream->write(&byte, 1), -1) << "not open";
    EXPECT_FALSE(stream->hasSpaceAvailable());
    stream->close();
    EXPECT_EQ(stream->streamStatus(), StreamStatus::Closed);
    EXPECT_EQ(stream->write(&byte, 1), -1) << "closed";
    EXPECT_FALSE(stream->streamError());
}

TEST_F(FTPWriteStreamTest, PropertiesTakeOnlyWellFormedValuesBeforeOpening) {
    struct Case {
        std::string_view key;
        Value value;
        bool accepted;
    };
    const Case cases[] = {
        {kCFStreamPropertyFTPUserName, Value("someone"), true},
        {kCFStreamPropertyFTPUserName, Value(""), true},
        {kCFStreamPropertyFTPUserName, Value(5), false},
        {kCFStreamPropertyFTPUserName, Value("x\r\nDELE important.txt"), false},
        {kCFStreamPropertyFTPPassword, Value("secret with spaces"), true},
        {kCFStreamPropertyFTPPassword, Value(std::string("a\0b", 3)), false},
        {kCFStreamPropertyFTPPassword, Value(), false},
        {kFTPStreamPropertyUploadLength, Value(int64_t(5)), true},
        {kFTPStreamPropertyUploadLength, Value(int64_t(-1)), false},
        {kFTPStreamPropertyUploadLength, Value("5"), false},
        {"kCFStreamPropertyFTPUsePassiveMode", Value(true), false},
    };
    for (const auto& c : cases) {
        auto stream = FTPWriteStream::create("ftp://127.0.0.1/x");
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->setProperty(c.value, c.key), c.accepted) << c.key << " = " << c.value.description();
    }
    auto opened = makeStream(server, "late.bin");
    opened->open();
    EXPECT_FALSE(opened->setProperty(Value("other"), kCFStreamPropertyFTPUserName));
    opened->close();
}

TEST(FTPWriteStreamCreateTest, OnlyAbsoluteFtpURLsMakeAStream) {
    struct Case {
        const char* url;
        bool made;
        const char* display;
    };
    const Case cases[] = {
        {"ftp://127.0.0.1/dir/file.bin", true, "ftp://127.0.0.1/dir/file.bin"},
        {"FTP://example.org/file", true, "ftp://example.org/file"},
        {"ftp://user:secret@example.org/file", true, "ftp://example.org/file"},
        {"http://example.org/file", false, ""},
        {"ftps://example.org/file", false, ""},
        {"ftp://", false, ""},
        {"example.org/file", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        auto stream = FTPWriteStream::create(c.url);
        EXPECT_EQ(bool(stream), c.made) << c.url;
        if (stream) {
            EXPECT_EQ(stream->displayURL(), c.display) << c.url;
        }
    }
}

TEST(URLAppendingTest, AppendsOneEncodedComponentOrNothing) {
    struct Case {
        const char* base;
        std::string component;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"ftp://h/dir", "a.txt", "ftp://h/dir/a.txt"},
        {"ftp://h/dir/", "a.txt", "ftp://h/dir/a.txt"},
        {"ftp://h", "a.txt", "ftp://h/a.txt"},
        {"ftp://h:2121/", "report 2024 #1 100%.pdf", "ftp://h:2121/report%202024%20%231%20100%25.pdf"},
        {"ftp://h/", "caf\xc3\xa9", "ftp://h/caf%c3%a9"},
        {"ftp://u:p@h/in/", "x", "ftp://u:p@h/in/x"},
        {"ftp://h/", "", std::nullopt},
        {"ftp://h/", ".", std::nullopt},
        {"ftp://h/", "..", std::nullopt},
        {"ftp://h/", "a/b", std::nullopt},
        {"ftp://h/", "a\r\nDELE b", std::nullopt},
        {"ftp://h/", std::string("a\0b", 3), std::nullopt},
        {"not a url", "a", std::nullopt},
        {"", "a", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(urlByAppendingPathComponent(c.base, c.component), c.expected)
            << c.base << " + " << c.component;
}

TEST_F(FTPWriteStreamTest, ServerThatNeverAnswersTimesOut) {
    server.pause();
    auto stream = makeStream(server, "frozen.bin");
    stream->setTimeouts({.connect = 2000ms, .response = 1000ms, .stall = 1000ms});
    Pump pump(stream, "data", 4);
    start(*stream, pump);
    ASSERT_TRUE(runMainLoopUntil([&] { return pump.finished; }, 20s));
    ASSERT_TRUE(stream->streamError());
    EXPECT_EQ(stream->streamError()->code(), CURLE_OPERATION_TIMEDOUT)
        << stream->streamError()->localizedDescription();
    EXPECT_EQ(pump.count(StreamEvent::ErrorOccurred), 1u);
}

TEST_F(FTPWriteStreamTest, TransferThatStallsTimesOut) {
    auto stream = makeStream(server, "stalled.bin");
    stream->setTimeouts({.connect = 2000ms, .response = 2000ms, .stall = 1000ms});
    EndlessWriter writer;
    start(*stream, writer);
    ASSERT_TRUE(runMainLoopUntil([&] { return stream->bytesSent() > 1'000'000; }));
    server.pause();
    ASSERT_TRUE(runMainLoopUntil([&] { return writer.count(StreamEvent::ErrorOccurred) > 0; }, 60s));
    ASSERT_TRUE(stream->streamError());
    EXPECT_EQ(stream->streamError()->code(), CURLE_OPERATION_TIMEDOUT);
    EXPECT_NE(stream->streamError()->localizedDescription().find("stalled"), std::string::npos);
    EXPECT_EQ(writer.count(StreamEvent::ErrorOccurred), 1u);
}

// The server's final reply is what confirms the file. Without it the upload is no success:
// unannounced, close() waits for the reply and reports its absence; announced, the pass that
// sends the last byte does, as an error event.
TEST_F(FTPWriteStreamTest, MissingFinalReplyIsAnErrorBoundedByTheReplyTimeOut) {
    for (bool announce : {false, true}) {
        SCOPED_TRACE(announce ? "announced" : "unannounced");
        server.resume();
        auto stream = makeStream(server, announce ? "announced.bin" : "unannounced.bin");
        if (announce) {
            ASSERT_TRUE(stream->setProperty(Value(int64_t(1000)), kFTPStreamPropertyUploadLength));
        }
        // A stall limit far above the reply limit: only the reply time-out may end this.
        stream->setTimeouts({.connect = 2000ms, .response = 1000ms, .stall = 60'000ms});
        EndlessWriter writer;
        writer.block.resize(1000);
        writer.limit = 1000;
        start(*stream, writer);
        ASSERT_TRUE(runMainLoopUntil(
            [&] { return writer.written == 1000 || writer.count(StreamEvent::ErrorOccurred); }));
        server.pause();
        if (announce) {
            ASSERT_TRUE(runMainLoopUntil([&] { return writer.count(StreamEvent::ErrorOccurred) > 0; }));
        } else {
            ASSERT_TRUE(runMainLoopUntil([&] { return stream->bytesSent() == 1000; }));
        }
        stream->setDelegate(nullptr);
        stream->close();
        EXPECT_EQ(stream->streamStatus(), StreamStatus::Closed);
        ASSERT_TRUE(stream->streamError());
        EXPECT_EQ(stream->streamError()->code(), CURLE_OPERATION_TIMEDOUT)
            << stream->streamError()->localizedDescription();
        EXPECT_EQ(writer.count(StreamEvent::ErrorOccurred), announce ? 1u : 0u);
    }
}

TEST_F(FTPWriteStreamTest, ServerDyingMidTransferIsAnErrorEvent) {
    auto stream = makeStream(server, "dying.bin");
    EndlessWriter writer;
    start(*stream, writer);
    ASSERT_TRUE(runMainLoopUntil([&] { return stream->bytesSent() > 1'000'000; }));
    server.kill();
    ASSERT_TRUE(runMainLoopUntil([&] { return writer.count(StreamEvent::ErrorOccurred) > 0; }, 30s));
    EXPECT_EQ(stream->streamStatus(), StreamStatus::Error);
    ASSERT_TRUE(stream->streamError());
    EXPECT_EQ(stream->streamError()->domain(), FTPWriteStream::kErrorDomain);
    // Nothing more happens after the error.
    size_t events = writer.events.size();
    RunLoop::main().runOnce(RunLoopMode::Default, Duration::zero());
    EXPECT_EQ(writer.events.size(), events);
}

TEST_F(FTPWriteStreamTest, EventsArriveOnlyInTheScheduledModes) {
    struct Case {
        bool alsoModal;
        bool eventsWhileModal;
    };
    for (Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.alsoModal ? "default and modal" : "default only");
        auto stream = makeStream(server, "modal.bin");
        Pump pump(stream, seededBytes(100'000, 3), 32768);
        stream->setDelegate(&pump);
        stream->scheduleInRunLoop(RunLoop::main(), RunLoopMode::Default);
        if (c.alsoModal) stream->scheduleInRunLoop(RunLoop::main(), RunLoopMode::Modal);
        stream->open();

        // A modal run of half a second, as while a dialog is up.
        bool modalOver = false;
        RunLoop::main().scheduleTimer(
            500ms, false, [&] { modalOver = true; }, kModalMode);
        ASSERT_TRUE(runMainLoopUntil([&] { return modalOver; }, 10s, RunLoopMode::Modal));
        EXPECT_EQ(!pump.events.empty(), c.eventsWhileModal);

        ASSERT_TRUE(runMainLoopUntil([&] { return pump.finished; }));
        EXPECT_FALSE(stream->streamError());
        EXPECT_TRUE(server.readFile("modal.bin") == pump.data);
    }
}

TEST_F(FTPWriteStreamTest, DelegateMayReleaseTheStreamInsideAnEvent) {
    auto stream = makeStream(server, "released.bin");
    std::weak_ptr<FTPWriteStream> weak = stream;
    bool released = false;
    CallbackDelegate delegate;
    delegate.onEvent = [&](Stream&, StreamEvent) {
        stream.reset();
        released = true;
    };
    start(*stream, delegate);
    ASSERT_TRUE(runMainLoopUntil([&] { return released; }));
    EXPECT_TRUE(weak.expired());
    // The loop goes on without the stream.
    RunLoop::main().dispatchAsync([] {});
    RunLoop::main().runOnce(RunLoopMode::Default, Duration::zero());
}

// The local file stream.

TEST(FileReadStreamTest, ReadsAFileInPiecesThenZeroAtTheEnd) {
    testsupport::TempDir dir;
    std::string data = seededBytes(100'000, 11);
    dir.write("f.bin", data);
    auto stream = FileReadStream::create((dir / "f.bin").string());
    ASSERT_TRUE(stream);
    stream->open();
    ASSERT_EQ(stream->streamStatus(), StreamStatus::Open);
    EXPECT_EQ(stream->expectedLength(), 100'000u);
    std::string read;
    uint8_t buffer[32768];
    for (;;) {
        int64_t n = stream->read(buffer, sizeof buffer);
        ASSERT_GE(n, 0);
        if (n == 0) break;
        read.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
    }
    EXPECT_TRUE(read == data);
    EXPECT_EQ(stream->bytesRead(), 100'000u);
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 0);
    stream->close();
    EXPECT_EQ(stream->read(buffer, sizeof buffer), -1);
}

TEST(FileReadStreamTest, WhatCannotBeReadFailsAtOpen) {
    testsupport::TempDir dir;
    EXPECT_FALSE(FileReadStream::create(""));
    for (auto path : {dir / "missing.bin", dir.path()}) {
        auto stream = FileReadStream::create(path.string());
        ASSERT_TRUE(stream);
        stream->open();
        EXPECT_EQ(stream->streamStatus(), StreamStatus::Error) << path;
        ASSERT_TRUE(stream->streamError());
        EXPECT_NE(stream->streamError()->localizedDescription().find(path.string()), std::string::npos);
        uint8_t byte;
        EXPECT_EQ(stream->read(&byte, 1), -1);
    }
}

}  // namespace
