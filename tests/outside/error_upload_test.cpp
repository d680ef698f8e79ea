// A program's error lines reach the log service, and the service's answer
// never mixes into the program's standard output.
#include "remote-stand-in.h"

namespace {

using Error_upload_outside = Qalvo_remote_test;

TEST_F(Error_upload_outside, ProgramWithoutTablesUploadsItsErrorLineAndKeepsStdoutClean)
{
    // The key read here is the "k-1" that appears as api= in the log request.
    write_root_file("/etc/api-key", "k-1\n");
    Stand_in_answer answer;
    answer.body = "BODY-OF-THE-LOG-SERVICE\n";
    // A distinctive answer body would show up in run.out if the log service's reply leaked into
    // standard output.
    remote->answer("log", answer);

    // No tables were created for this run, so board-status fails with 1 on its user table and
    // prints nothing.
    Qalvo_run_result run = Qalvo_run({Qalvo_program("sim/board-status")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");

    auto requests = remote->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/cgi-bin/log");
    // Blanks and the slash in the message become dashes when sent.
    EXPECT_EQ(requests[0].query,
              "api=k-1&prf=\"ERROR\"&msg=\"User_access()--unable-to-open-shared-memory-file-'-user.shm'.\"");
    auto lines = root_file_lines("/tmp/qalvo.err");
    ASSERT_EQ(lines.size(), 1u);
    // The local error line starts with the program path followed by ":[ERROR] ".
    EXPECT_EQ(lines[0].rfind(Qalvo_program("sim/board-status") + ":[ERROR] ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" User_access(): unable to open shared memory file '/user.shm'."), std::string::npos);
}

} // namespace
