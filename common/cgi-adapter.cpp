#include "cgi-adapter.h"

#include <cgicc/CgiInput.h>
#include <cgicc/Cgicc.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

FILE *cgiOut = stdout;

namespace {

// The fields of the request, in the order received.
std::vector<std::pair<std::string, std::string>> _Cgi_fields;

// The CGI library's view of the request: a POST has no query, its body comes
// from the given stream; other methods have no body.
class Request_input : public cgicc::CgiInput {
public:
    explicit Request_input(std::istream &body) : body_(body)
    {
        const char *method = std::getenv("REQUEST_METHOD");
        post_ = method != nullptr && std::strcmp(method, "POST") == 0;
    }

    size_t read(char *data, size_t length) override
    {
        if (!post_)
            return 0;
        body_.read(data, static_cast<std::streamsize>(length));
        return static_cast<size_t>(body_.gcount());
    }

    std::string getenv(const char *name) override
    {
        if (post_ && std::strcmp(name, "QUERY_STRING") == 0)
            return "";
        if (!post_ && std::strcmp(name, "CONTENT_LENGTH") == 0)
            return "";
        const char *value = std::getenv(name);
        return value != nullptr ? value : "";
    }

private:
    std::istream &body_;
    bool post_ = false;
};

// Every line break, whatever its form, as one "\n".
std::string fold_line_breaks(const std::string &value)
{
    std::string folded;
    folded.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c != '\r' && c != '\n') {
            folded += c;
            continue;
        }
        folded += '\n';
        char partner = c == '\r' ? '\n' : '\r';
        if (i + 1 < value.size() && value[i + 1] == partner)
            ++i;
    }
    return folded;
}

// The body length that a POST announces: 0 with it in `*length`, -1 when the
// text is anything but decimal digits or the length is over CGI_BODY_MAX.
// Unset or empty: no body.
int read_body_length(const char *text, size_t *length)
{
    *length = 0;
    if (text == nullptr || *text == '\0')
        return 0;
    const char *end = text + std::strlen(text);
    auto [stop, error] = std::from_chars(text, end, *length);
    return error == std::errc() && stop == end && *length <= CGI_BODY_MAX ? 0 : -1;
}

} // namespace

int Cgi_read_request(std::istream &body)
{
    _Cgi_fields.clear();
    const char *method = std::getenv("REQUEST_METHOD");
    size_t length = 0;
    if (method != nullptr && std::strcmp(method, "POST") == 0 &&
        read_body_length(std::getenv("CONTENT_LENGTH"), &length) != 0) {
        std::fputs("unreadable request: malformed or oversized CONTENT_LENGTH\n", stderr);
        return -1;
    }
    try {
        Request_input input(body);
        cgicc::Cgicc request(&input);
        for (const cgicc::FormEntry &entry : request.getElements())
            _Cgi_fields.emplace_back(entry.getName(), entry.getValue());
        return 0;
    } catch (const std::exception &error) {
        _Cgi_fields.clear();
        std::fprintf(stderr, "unreadable request: %s\n", error.what());
        return -1;
    }
}

int cgiFormString(const char *name, char *result, int max)
{
    if (max < 1)
        return CGI_FORM_TRUNCATED;
    result[0] = '\0';
    for (const auto &[field, value] : _Cgi_fields) {
        if (field != name)
            continue;
        // The programs read the value as a C text: it ends at its first NUL
        // byte, and one that begins with it is empty.
        std::string text = fold_line_breaks(value.substr(0, value.find('\0')));
        if (text.empty())
            return CGI_FORM_EMPTY;
        size_t room = static_cast<size_t>(max) - 1;
        size_t length = text.size() < room ? text.size() : room;
        std::memcpy(result, text.data(), length);
        result[length] = '\0';
        return text.size() > room ? CGI_FORM_TRUNCATED : CGI_FORM_SUCCESS;
    }
    return CGI_FORM_NOT_FOUND;
}

void cgiHeaderContentType(const char *mime_type) { std::fprintf(cgiOut, "Content-type: %s\r\n\r\n", mime_type); }
