// The CGI adapter: which fields a request gives the programs, and the bytes
// and result cgiFormString hands them.
#include "cgi-adapter.h"

#include "test-env.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace std::string_literals;

// One CGI request as the web server presents it. The method, query, type and length go into
// environment variables, and the body goes into the stream that read_request hands over.
struct Request {
    const char *method;
    std::string query;
    std::string body = {};
    // Announced body length; nullopt: the body's own length for a POST, none otherwise.
    std::optional<std::string> content_length = std::nullopt;
    // The form type is the default, so most cases need not name it. An empty string sets
    // CONTENT_TYPE to empty rather than removing it.
    const char *content_type = "application/x-www-form-urlencoded";
};

// Sets the CGI environment from the request, writes the body to a temporary file, rewinds it and
// passes it to Cgi_read_request. It returns that result, or -2 when the file cannot be made or
// fully written, which keeps such setup failures apart from the adapter's own -1.
int read_request(const Request &request)
{
    setenv("REQUEST_METHOD", request.method, 1);
    setenv("QUERY_STRING", request.query.c_str(), 1);
    setenv("CONTENT_TYPE", request.content_type, 1);
    // A given length wins even for a GET, so the tests can check it is ignored there. A POST
    // without one announces its body's exact size, e.g. 8 for "number=3". Otherwise the variable
    // is removed, so a length from an earlier case cannot carry over.
    if (request.content_length)
        setenv("CONTENT_LENGTH", request.content_length->c_str(), 1);
    else if (std::string(request.method) == "POST")
        setenv("CONTENT_LENGTH", std::to_string(request.body.size()).c_str(), 1);
    else
        unsetenv("CONTENT_LENGTH");
    // fclose as deleter closes the file on every return, the -2 ones included, and a tmpfile file
    // is removed once closed.
    std::unique_ptr<FILE, int (*)(FILE *)> body(std::tmpfile(), std::fclose);
    if (!body || std::fwrite(request.body.data(), 1, request.body.size(), body.get()) != request.body.size())
        return -2;
    // Without the rewind, the adapter would start reading at the end of what was just written and
    // find no body.
    std::rewind(body.get());
    return Cgi_read_request(body.get());
}

class Cgi_adapter_test : public Qalvo_test {};

TEST_F(Cgi_adapter_test, FieldsAndTheirBytes)
{
    // 1023 bytes is the most a 1024-byte buffer holds next to its terminating NUL, the edge the
    // truncation cases probe.
    const std::string x1023(1023, 'x');
    // max is the buffer size given to cgiFormString. bytes is what the buffer holds up to its
    // first NUL after the call.
    struct Case {
        const char *what;
        Request request;
        const char *name;
        int max;
        int result;
        std::string bytes;
    };
    // Worked examples: "n=abcd" with max 4 keeps "abc" plus the NUL and reports
    // CGI_FORM_TRUNCATED, while "n=abc" fits exactly and succeeds. CR LF, LF CR, a lone CR and a
    // lone LF each fold to one "\n", so "%0D%0A%0D" gives two. In the CGI_BODY_MAX case, "a=1&z="
    // is 6 bytes, so CGI_BODY_MAX - 6 z's make the body exactly that long.
    const Case cases[] = {
        {"a number", {"GET", "number=7"}, "number", 1024, CGI_FORM_SUCCESS, "7"},
        {"decoded", {"GET", "t=x+y%20z%26%3D"}, "t", 1024, CGI_FORM_SUCCESS, "x y z&="},
        {"names are exact", {"GET", "Number=7"}, "number", 1024, CGI_FORM_NOT_FOUND, ""},
        {"the exact name, not the first that differs in case", {"GET", "NUMBER=1&number=2"}, "number", 1024,
         CGI_FORM_SUCCESS, "2"},
        {"the first of two", {"GET", "a=1&a=2"}, "a", 1024, CGI_FORM_SUCCESS, "1"},
        {"absent", {"GET", "other=1"}, "number", 1024, CGI_FORM_NOT_FOUND, ""},
        {"no query", {"GET", ""}, "number", 1024, CGI_FORM_NOT_FOUND, ""},
        {"empty", {"GET", "number="}, "number", 1024, CGI_FORM_EMPTY, ""},
        {"without equals sign", {"GET", "number&x=1"}, "number", 1024, CGI_FORM_EMPTY, ""},
        {"the first of two, even empty", {"GET", "number=&number=3"}, "number", 1024, CGI_FORM_EMPTY, ""},
        {"1023 bytes fit", {"GET", "n=" + x1023}, "n", 1024, CGI_FORM_SUCCESS, x1023},
        {"1024 bytes are cut", {"GET", "n=" + x1023 + "y"}, "n", 1024, CGI_FORM_TRUNCATED, x1023},
        {"a small buffer", {"GET", "n=abcd"}, "n", 4, CGI_FORM_TRUNCATED, "abc"},
        {"a small buffer, filled", {"GET", "n=abc"}, "n", 4, CGI_FORM_SUCCESS, "abc"},
        {"CR LF", {"GET", "t=a%0D%0Ab"}, "t", 1024, CGI_FORM_SUCCESS, "a\nb"},
        {"LF CR", {"GET", "t=a%0A%0Db"}, "t", 1024, CGI_FORM_SUCCESS, "a\nb"},
        {"lone CR", {"GET", "t=a%0Db"}, "t", 1024, CGI_FORM_SUCCESS, "a\nb"},
        {"lone LF", {"GET", "t=a%0Ab"}, "t", 1024, CGI_FORM_SUCCESS, "a\nb"},
        {"two CR LF", {"GET", "t=a%0D%0A%0D%0Ab"}, "t", 1024, CGI_FORM_SUCCESS, "a\n\nb"},
        {"CR CR", {"GET", "t=%0D%0D"}, "t", 1024, CGI_FORM_SUCCESS, "\n\n"},
        {"CR LF CR", {"GET", "t=%0D%0A%0D"}, "t", 1024, CGI_FORM_SUCCESS, "\n\n"},
        {"a NUL byte ends the value", {"GET", "t=ab%00cd"}, "t", 1024, CGI_FORM_SUCCESS, "ab"},
        {"a value that begins with a NUL byte is empty", {"GET", "t=%00cd"}, "t", 1024, CGI_FORM_EMPTY, ""},
        {"a value ending at a NUL byte before the buffer's end fits", {"GET", "n=ab%00" + x1023}, "n", 1024,
         CGI_FORM_SUCCESS, "ab"},
        {"the length counts folded line breaks", {"GET", "n=" + x1023.substr(1) + "%0D%0A"}, "n", 1024,
         CGI_FORM_SUCCESS, x1023.substr(1) + "\n"},
        {"POST: the body", {"POST", "", "number=3"}, "number", 1024, CGI_FORM_SUCCESS, "3"},
        {"POST: the body only, not the query", {"POST", "number=9", "nmAction=3"}, "number", 1024,
         CGI_FORM_NOT_FOUND, ""},
        {"POST: the body's field, not the query's", {"POST", "number=9", "number=3"}, "number", 1024,
         CGI_FORM_SUCCESS, "3"},
        {"GET: the query only, not a body", {"GET", "number=9", "number=3", "8"}, "number", 1024, CGI_FORM_SUCCESS,
         "9"},
        {"GET: no field from a body", {"GET", "", "nmAction=3", "10"}, "nmAction", 1024, CGI_FORM_NOT_FOUND, ""},
        {"POST: only the announced length is read", {"POST", "", "a=1&b=2", "3"}, "b", 1024, CGI_FORM_NOT_FOUND,
         ""},
        {"POST: a length with leading zeros", {"POST", "", "a=1&b=2", "0003"}, "a", 1024, CGI_FORM_SUCCESS, "1"},
        {"POST: an empty length is no body", {"POST", "", "a=1", ""}, "a", 1024, CGI_FORM_NOT_FOUND, ""},
        {"POST: a body as long as the web server lets through",
         {"POST", "", "a=1&z=" + std::string(CGI_BODY_MAX - 6, 'z'), std::to_string(CGI_BODY_MAX)}, "a", 1024,
         CGI_FORM_SUCCESS, "1"},
        {"GET: the length is not read", {"GET", "number=9", "", "abc"}, "number", 1024, CGI_FORM_SUCCESS, "9"},
        {"a name without equals sign that ends the text is left out", {"GET", "x=1&number"}, "number", 1024,
         CGI_FORM_NOT_FOUND, ""},
        {"only separators around a field", {"GET", "&&number=4&&"}, "number", 1024, CGI_FORM_SUCCESS, "4"},
        {"a value ends at a semicolon", {"GET", "a=1;number=2"}, "a", 1024, CGI_FORM_SUCCESS, "1"},
        {"a field after a semicolon", {"GET", "a=1;number=2"}, "number", 1024, CGI_FORM_SUCCESS, "2"},
        {"a name does not end at a semicolon", {"GET", "a;number=2"}, "number", 1024, CGI_FORM_NOT_FOUND, ""},
        {"an equals sign in a value", {"GET", "t==1=2"}, "t", 1024, CGI_FORM_SUCCESS, "=1=2"},
        {"malformed escapes stay as they are", {"GET", "t=%zz%4x%G1%"}, "t", 1024, CGI_FORM_SUCCESS, "%zz%4x%G1%"},
        {"a percent sign before an escape stays", {"GET", "t=%%41"}, "t", 1024, CGI_FORM_SUCCESS, "%A"},
        {"an escaped plus sign", {"GET", "t=a%2Bb"}, "t", 1024, CGI_FORM_SUCCESS, "a+b"},
        {"escaped separators belong to the name and the value", {"GET", "a%26b%3D=1%262%3B"}, "a&b=", 1024,
         CGI_FORM_SUCCESS, "1&2;"},
        {"a plus sign in a name is a blank", {"GET", "number+1=5&number=3"}, "number 1", 1024, CGI_FORM_SUCCESS, "5"},
        {"an empty name", {"GET", "=5&number=2"}, "", 1024, CGI_FORM_SUCCESS, "5"},
        {"a field after an empty name", {"GET", "=5&number=2"}, "number", 1024, CGI_FORM_SUCCESS, "2"},
        {"a name holding a NUL byte is no shorter name", {"GET", "number%00x=5&number=3"}, "number", 1024,
         CGI_FORM_SUCCESS, "3"},
        {"bytes over 127", {"GET", "t=%E9%ff\xe9"}, "t", 1024, CGI_FORM_SUCCESS, "\xe9\xff\xe9"},
        {"unescaped line breaks", {"GET", "t=a\r\nb\rc"}, "t", 1024, CGI_FORM_SUCCESS, "a\nb\nc"},
        {"POST: an unescaped NUL byte in a name", {"POST", "", "number\0x=5&number=3"s}, "number", 1024,
         CGI_FORM_SUCCESS, "3"},
        {"POST: an unescaped NUL byte ends a value", {"POST", "", "t=ab\0cd"s}, "t", 1024, CGI_FORM_SUCCESS, "ab"},
        {"the method's name is exact: a post in lower case has the query's fields", {"post", "number=9", "number=3", "8"},
         "number", 1024, CGI_FORM_SUCCESS, "9"},
        {"POST: the form type in any case, with parameters",
         {"POST", "", "number=3", "8", "APPLICATION/X-WWW-FORM-URLENCODED; charset=UTF-8"}, "number", 1024,
         CGI_FORM_SUCCESS, "3"},
        {"POST: no type is the form type", {"POST", "", "number=3", "8", ""}, "number", 1024, CGI_FORM_SUCCESS, "3"},
        {"POST: a body of another type has no field", {"POST", "", "number=3", "8", "text/plain"}, "number", 1024,
         CGI_FORM_NOT_FOUND, ""},
        {"POST: nor has a multipart body",
         {"POST", "", "--b\r\nContent-Disposition: form-data; name=\"number\"\r\n\r\n3\r\n--b--\r\n", std::nullopt,
          "multipart/form-data; boundary=b"},
         "number", 1024, CGI_FORM_NOT_FOUND, ""},
    };
    // Each case reads a whole new request. ASSERT stops at a request the adapter rejects, since
    // the field checks after it would mean nothing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(read_request(c.request), 0);
        // The buffer is pre-filled with '?', so a value written without its NUL would show as
        // extra bytes. c_str() then reads up to the first NUL in the buffer.
        std::string buffer(static_cast<size_t>(c.max), '?');
        EXPECT_EQ(cgiFormString(c.name, buffer.data(), c.max), c.result);
        EXPECT_EQ(std::string(buffer.c_str()), c.bytes);
    }
}

TEST_F(Cgi_adapter_test, UnreadableRequestsGiveNoField)
{
    // Each case is a POST whose announced length cannot be used. In the case above CGI_BODY_MAX,
    // the body does hold that many bytes, so only the cap can refuse it.
    const struct {
        const char *what;
        Request request;
    } cases[] = {
        {"body shorter than announced", {"POST", "", "number=3", "20"}},
        {"negative length", {"POST", "", "number=3", "-5"}},
        {"a length that is no number", {"POST", "", "number=3", "abc"}},
        {"a length in exponent form", {"POST", "", "number=3", "1e3"}},
        {"a length after a blank", {"POST", "", "number=3", " 8"}},
        {"a length before a blank", {"POST", "", "number=3", "8 "}},
        {"a length with a sign", {"POST", "", "number=3", "+8"}},
        {"a hexadecimal length", {"POST", "", "number=3", "0x8"}},
        {"a length over the web server's cap, though the body holds it",
         {"POST", "", "number=3&z=" + std::string(CGI_BODY_MAX, 'z'), std::to_string(CGI_BODY_MAX + 1)}},
        {"a length of 4 GiB", {"POST", "", "number=3", "4294967296"}},
        {"a length over every integer", {"POST", "", "number=3", "99999999999999999999999999"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A good GET is read first, giving number=1. The NOT_FOUND below then shows that a
        // rejected request drops the earlier fields rather than keeping them.
        ASSERT_EQ(read_request({"GET", "number=1"}), 0);
        // -1 is the adapter's refusal. Lengths must be plain decimal digits within CGI_BODY_MAX
        // and no longer than the body, so "+8", " 8", "0x8" and "1e3" fail, while "0003" above
        // reads as 3.
        EXPECT_EQ(read_request(c.request), -1);
        char buffer[16];
        EXPECT_EQ(cgiFormString("number", buffer, sizeof buffer), CGI_FORM_NOT_FOUND);
    }
}

TEST_F(Cgi_adapter_test, ContentTypeHeader)
{
    // cgiOut is a global stream. It is swapped for a temporary file so the header can be read
    // back, then restored so later code writes where it did before.
    FILE *saved = cgiOut;
    cgiOut = std::tmpfile();
    ASSERT_NE(cgiOut, nullptr);
    cgiHeaderContentType("text/plain");
    std::rewind(cgiOut);
    char written[64] = {};
    // Reads at most 63 bytes, so the zeroed last byte is never overwritten. count, not a
    // terminator, bounds the compared text.
    size_t count = std::fread(written, 1, sizeof written - 1, cgiOut);
    std::fclose(cgiOut);
    cgiOut = saved;
    // The header line ends in CR LF and is followed by the blank CR LF line that closes the
    // headers.
    EXPECT_EQ(std::string(written, count), "Content-type: text/plain\r\n\r\n");
}

} // namespace
