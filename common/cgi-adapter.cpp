#include "cgi-adapter.h"

#include <uriparser/Uri.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <utility>
#include <vector>

FILE *cgiOut = stdout;

namespace {

// The fields of the request, in the order received: each name as decoded (a
// name holding a NUL byte keeps it, so it matches no name a program asks
// for), each value as the programs read it.
std::vector<std::pair<std::string, std::string>> _Cgi_fields;

const char FORM_TYPE[] = "application/x-www-form-urlencoded";

// Every line break, whatever its form, as one "\n".
std::string fold_line_breaks(std::string_view value)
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

// A name or value as sent: "+" is a blank, "%" and two hexadecimal digits is
// that byte, any other "%" stays as it is. uriparser decodes a C text, which
// ends at a NUL byte, so the pieces between the text's own NUL bytes are
// decoded one by one; no escape spans a NUL byte.
std::string decode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (;;) {
        size_t nul = text.find('\0');
        std::string piece(text.substr(0, nul));
        const char *end = uriUnescapeInPlaceExA(piece.data(), URI_TRUE, URI_BR_DONT_TOUCH);
        decoded.append(piece.data(), static_cast<size_t>(end - piece.data()));
        if (nul == std::string_view::npos)
            return decoded;
        decoded += '\0';
        text.remove_prefix(nul + 1);
    }
}

// Adds the fields of an urlencoded text. A name runs to the next "=" or "&";
// after "=", its value runs to the next "&" or ";". A name that an "&" ends
// has an empty value (an empty one is no field); a name that the text's end
// ends is left out.
void add_fields(std::string_view text)
{
    while (!text.empty()) {
        size_t stop = text.find_first_of("&=");
        if (stop == std::string_view::npos)
            return;
        std::string name = decode(text.substr(0, stop));
        bool has_value = text[stop] == '=';
        text.remove_prefix(stop + 1);
        if (!has_value) {
            if (!name.empty())
                _Cgi_fields.emplace_back(std::move(name), std::string());
            continue;
        }
        size_t end = text.find_first_of("&;");
        std::string value = decode(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // The programs read the value as a C text: it ends at its first NUL
        // byte, and one that begins with it is empty.
        value.resize(std::strlen(value.c_str()));
        _Cgi_fields.emplace_back(std::move(name), fold_line_breaks(value));
    }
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

// Whether a POST body of this content type holds form fields: the urlencoded
// type in any case, with or without parameters, or no type at all.
bool form_body(const char *content_type)
{
    return content_type == nullptr || *content_type == '\0' ||
           strncasecmp(content_type, FORM_TYPE, sizeof FORM_TYPE - 1) == 0;
}

} // namespace

int Cgi_read_request(FILE *body)
{
    _Cgi_fields.clear();
    const char *method = std::getenv("REQUEST_METHOD");
    if (method == nullptr || std::strcmp(method, "POST") != 0) {
        const char *query = std::getenv("QUERY_STRING");
        add_fields(query != nullptr ? query : "");
        return 0;
    }
    size_t length = 0;
    if (read_body_length(std::getenv("CONTENT_LENGTH"), &length) != 0) {
        std::fputs("unreadable request: malformed or oversized CONTENT_LENGTH\n", stderr);
        return -1;
    }
    std::string data(length, '\0');
    if (std::fread(data.data(), 1, length, body) != length) {
        std::fputs("unreadable request: a body shorter than its CONTENT_LENGTH\n", stderr);
        return -1;
    }
    if (form_body(std::getenv("CONTENT_TYPE")))
        add_fields(data);
    return 0;
}

int cgiFormString(const char *name, char *result, int max)
{
    if (max < 1)
        return CGI_FORM_TRUNCATED;
    result[0] = '\0';
    for (const auto &[field, text] : _Cgi_fields) {
        if (field != name)
            continue;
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
