// adjust-daemon's requests: how a text is recognised and read, what is
// answered, and one connection served over a socket pair.
#include "adjust-daemon-fixture.h"

#include <sys/socket.h>
#include <unistd.h>

namespace {

const char PROGRAM[] = "adjust-daemon";

class Adjust_requests_test : public Adjust_daemon_test {
protected:
    // Each test starts with sensor 3 set up by ph_probe, given a raw reading of 2000.0, and with
    // calibration reset, so that a start on sensor 3 has a sensor to run against.
    void SetUp() override
    {
        Adjust_daemon_test::SetUp();
        ph_probe(3);
        raw(3, 2000.0f);
        calibration_reset();
    }

    // The request handled with standard error captured.
    static bool request(const std::string &text, std::string *error_output)
    {
        // Standard error is captured only around the one call. The capture is always ended before
        // returning, so the next request can begin a new one.
        testing::internal::CaptureStderr();
        bool answered = calibration_request(PROGRAM, text.c_str());
        *error_output = testing::internal::GetCapturedStderr();
        return answered;
    }
};

TEST_F(Adjust_requests_test, RequestsAreRecognisedAndRead)
{
    struct Case {
        std::string text;
        bool answered;
        int state;         // sensor 3's state afterwards
        std::string error; // the error line's text, if any
        std::string err;   // standard error
    };
    // Two columns hold two kinds of output. Refused arguments give a line in the error log
    // ("error"), and an unknown verb gives a line on standard error ("err"), never both. For
    // example, 99999999999 is reported as 2147483647, so an out-of-range sensor number is clamped
    // before it is checked. A value of 1e39 is beyond float range and is refused like nan and inf.
    const Case cases[] = {
        {"start 3 1 7.0", true, POINT_RUNNING, "", ""},
        {"START 3 2 4", true, POINT_RUNNING, "", ""},
        {"Start  3\t1 7.25 and more", true, POINT_RUNNING, "", ""},
        {"start 3 1 -1e3", true, POINT_RUNNING, "", ""},
        {"start 3 1", false, POINT_IDLE, "invalid request: 'start 3 1'.", ""},
        {"start 3 x 7", false, POINT_IDLE, "invalid request: 'start 3 x 7'.", ""},
        {"start 3 1 nan", false, POINT_IDLE, "invalid request: 'start 3 1 nan'.", ""},
        {"start 3 1 -inf", false, POINT_IDLE, "invalid request: 'start 3 1 -inf'.", ""},
        {"start 3 1 1e39", false, POINT_IDLE, "invalid request: 'start 3 1 1e39'.", ""},
        {"start 3 5 7.0", false, POINT_IDLE, "invalid point number: 5", ""},
        {"start 99999999999 1 7", false, POINT_IDLE, "invalid sensor number: 2147483647", ""},
        {"cancel 3", true, POINT_IDLE, "", ""},
        {"CANCEL 40", false, POINT_IDLE, "", ""},
        {"cancel x", false, POINT_IDLE, "invalid request: 'cancel x'.", ""},
        {"status 3", false, POINT_IDLE, "", ""},
        {"status -3", false, POINT_IDLE, "", ""},
        {"start", false, POINT_IDLE, "", "adjust-daemon: unknown request 'start'.\n"},
        {"cancel", false, POINT_IDLE, "", "adjust-daemon: unknown request 'cancel'.\n"},
        {"starts 3 1 7", false, POINT_IDLE, "", "adjust-daemon: unknown request 'starts 3 1 7'.\n"},
        {" start 3 1 7", false, POINT_IDLE, "", "adjust-daemon: unknown request ' start 3 1 7'.\n"},
        {"", false, POINT_IDLE, "", "adjust-daemon: unknown request ''.\n"},
        // Outside text never starts a line of its own.
        {"start 3\n1 x\r", false, POINT_IDLE, "invalid request: 'start 3\\n1 x\\r'.", ""},
        {"hello\nadjust-daemon: forged", false, POINT_IDLE, "",
         "adjust-daemon: unknown request 'hello\\nadjust-daemon: forged'.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Cancelling first means every case starts with sensor 3 idle, whatever start the previous
        // case ran.
        calibration_cancel(3);
        // Clears the logs so that the error file holds only this case's lines.
        fresh_logs();
        std::string err;
        EXPECT_EQ(request(c.text, &err), c.answered);
        // Sensor 3's state is read at index 2, because the status table is indexed from zero.
        EXPECT_EQ(_Calibration_status[2], c.state);
        EXPECT_EQ(err, c.err);
        std::vector<std::string> errors = root_file_lines("/tmp/qalvo.err");
        if (c.error.empty()) {
            // The message operand errors[0] is evaluated only when the expectation fails, which is
            // exactly when errors is non-empty.
            EXPECT_TRUE(errors.empty()) << errors[0];
        } else {
            // On a wrong count, ASSERT ends the whole test, not just this case, before errors[0]
            // could be read out of range.
            ASSERT_EQ(errors.size(), 1u);
            // Only the end of the line is checked. The leading space keeps a longer message that
            // merely ends with the same words from matching.
            EXPECT_TRUE(errors[0].ends_with(" " + c.error)) << errors[0];
        }
    }
}

TEST_F(Adjust_requests_test, StartReadsItsValueAndPoint)
{
    std::string err;
    // 4.125 is exactly representable as a float, so the exact EXPECT_EQ below holds after parsing.
    ASSERT_TRUE(request("start 3 2 4.125", &err));
    EXPECT_EQ(_Calibration_point[2], 2);
    EXPECT_EQ(_Calibration_value[2], 4.125f);
    // at(0) throws if no calibration was started, so the start itself is checked as well as its
    // sensor.
    EXPECT_EQ(started().at(0)->sensor, 3);
}

TEST_F(Adjust_requests_test, StatusIsAnsweredOnlyOnceThePointIsDone)
{
    std::string err;
    ASSERT_TRUE(request("start 3 1 7.0", &err));
    // While the point is still running, status is refused. It is answered only after
    // run_to_deadline has finished the point, and it is refused again once cancel resets it.
    EXPECT_FALSE(request("status 3", &err));
    run_to_deadline(*started().at(0));
    EXPECT_TRUE(request("status 3", &err));
    EXPECT_TRUE(request("Status 3", &err));
    EXPECT_FALSE(request("status 4", &err));
    EXPECT_TRUE(request("cancel 3", &err));
    EXPECT_FALSE(request("status 3", &err));
}

// One connection: what the server reads, answers and closes.
class Connection_test : public Adjust_requests_test {
protected:
    void SetUp() override
    {
        Adjust_requests_test::SetUp();
        // ends[0] is the client and ends[1] the server. The server end is handed to
        // calibration_serve_connection, and TearDown closes only the client end.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    }
    void TearDown() override
    {
        // Tests that already closed the client set it to -1, and close(-1) just fails with an
        // error.
        close(ends[0]);
        Adjust_requests_test::TearDown();
    }
    // What the client end reads until the server's end is closed.
    std::string answer() const
    {
        std::string text;
        char buffer[64];
        // Reads until read returns 0 (end of file) or -1. Each test therefore returns here only
        // once the served connection has closed ends[1].
        for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(got));
        return text;
    }
    int ends[2] = {-1, -1}; // client, server
};

TEST_F(Connection_test, AcceptedRequestIsAnsweredOkThenClosed)
{
    // Eight bytes with no terminator: the request is whatever one read receives.
    ASSERT_EQ(write(ends[0], "cancel 3", 8), 8);
    calibration_serve_connection(PROGRAM, ends[1]);
    EXPECT_EQ(answer(), "ok");
}

TEST_F(Connection_test, RefusedRequestIsClosedWithoutAnswer)
{
    // Status is refused because no point has finished, so the server writes nothing before
    // closing.
    ASSERT_EQ(write(ends[0], "status 3", 8), 8);
    calibration_serve_connection(PROGRAM, ends[1]);
    EXPECT_EQ(answer(), "");
}

TEST_F(Connection_test, ClientThatSendsNothingIsClosed)
{
    // Closing the write half makes the server's read see end of file at once. That is treated as
    // no request and logs nothing.
    shutdown(ends[0], SHUT_WR);
    calibration_serve_connection(PROGRAM, ends[1]);
    EXPECT_EQ(answer(), "");
    EXPECT_EQ(errors(), "");
}

TEST_F(Connection_test, OneReadOfAtMost1023Bytes)
{
    // The sensor number comes as the 1024th byte: beyond the request.
    std::string cut = "cancel " + std::string(1016, ' ');
    std::string text = cut + "3";
    ASSERT_EQ(write(ends[0], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    calibration_serve_connection(PROGRAM, ends[1]);
    EXPECT_EQ(answer(), "");
    EXPECT_TRUE(errors_has("invalid request: '" + cut + "'.")) << errors();
}

TEST_F(Connection_test, ClientGoneBeforeTheAnswerDoesNotEndTheServer)
{
    ASSERT_EQ(write(ends[0], "start 3 1 7", 11), 11);
    // With the client closed before serving, the server's answer is written to an end that has no
    // reader. The check below is reached only if that write does not end the process.
    close(ends[0]);
    ends[0] = -1;
    calibration_serve_connection(PROGRAM, ends[1]); // the answer meets a closed end
    EXPECT_EQ(_Calibration_status[2], POINT_RUNNING) << "the request was still handled";
}

} // namespace
