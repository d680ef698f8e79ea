// The transfer library reached through the system's own entry points: each
// kind of option argument and of piece of information arrives intact.
#include "http.h"

#include "remote-stand-in.h"

#include <dlfcn.h>

#include <functional>
#include <string>

namespace {

class Http_test : public Qalvo_remote_test {};

// Returning 0, fewer bytes than were handed over, makes libcurl end the transfer with
// CURLE_WRITE_ERROR.
size_t refuse_body(char *, size_t, size_t, void *) { return 0; }

// Adds each chunk's size * count to the size_t given by CURLOPT_WRITEDATA and returns the whole
// count, so the transfer goes on.
size_t count_body(char *, size_t size, size_t count, void *user)
{
    *static_cast<size_t *>(user) += size * count;
    return size * count;
}

TEST_F(Http_test, OptionsAndInformationOfEveryArgumentType)
{
    Stand_in_answer hundred;
    // 100 bytes, so the size limits of 99 and 101 below fall just either side of the body.
    hundred.body = std::string(100, 'x');
    remote->answer("hundred", hundred);
    struct Case {
        const char *what;
        std::function<void(CURL *, size_t *)> set;
        CURLcode result;
        curl_off_t downloaded;
    };
    // The two size limits differ only in argument type, curl_off_t against long; `downloaded` is
    // compared only when `result` is CURLE_OK.
    const Case cases[] = {
        {"the set-up alone", [](CURL *, size_t *) {}, CURLE_OK, 100},
        {"a 64-bit size limit above the body",
         [](CURL *h, size_t *) { curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(101)); },
         CURLE_OK, 100},
        {"a 64-bit size limit below the body",
         [](CURL *h, size_t *) { curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(99)); },
         CURLE_FILESIZE_EXCEEDED, 0},
        {"a long size limit below the body", [](CURL *h, size_t *) { curl_easy_setopt(h, CURLOPT_MAXFILESIZE, 99L); },
         CURLE_FILESIZE_EXCEEDED, 0},
        {"a write function that refuses",
         [](CURL *h, size_t *) { curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, refuse_body); }, CURLE_WRITE_ERROR, 0},
        {"a write function and its data",
         [](CURL *h, size_t *counted) {
             curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, count_body);
             curl_easy_setopt(h, CURLOPT_WRITEDATA, counted);
         },
         CURLE_OK, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new handle per case, so no option set by one case carries over into the next.
        Http_easy handle = Http_easy_open((remote->base_url() + "hundred").c_str(), 10, 30);
        ASSERT_TRUE(handle);
        size_t counted = 0;
        c.set(handle.get(), &counted);
        EXPECT_EQ(curl_easy_perform(handle.get()), c.result);
        if (c.result != CURLE_OK)
            continue;
        long status = 0;
        curl_off_t downloaded = -1;
        EXPECT_EQ(curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status), CURLE_OK);
        EXPECT_EQ(curl_easy_getinfo(handle.get(), CURLINFO_SIZE_DOWNLOAD_T, &downloaded), CURLE_OK);
        EXPECT_EQ(status, 200);
        EXPECT_EQ(downloaded, c.downloaded);
        // Zero unless count_body was installed, and then it must have seen all 100 bytes.
        EXPECT_TRUE(counted == 0 || counted == 100);
    }
    // Loaded by the first transfer, under its versioned name.
    EXPECT_NE(dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(Http_test, TextsAndHeaderLists)
{
    EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "No error");
    Http_easy handle = Http_easy_open("https://127.0.0.1/", 1, 1);
    ASSERT_TRUE(handle);
    // Length 0 makes libcurl measure the string itself; the space becomes %20 and the ampersand
    // %26.
    char *escaped = curl_easy_escape(handle.get(), "a b&c", 0);
    ASSERT_NE(escaped, nullptr);
    EXPECT_STREQ(escaped, "a%20b%26c");
    curl_free(escaped);
    Http_slist list(curl_slist_append(nullptr, "appid: x"));
    ASSERT_TRUE(list);
    // release() hands the head to curl_slist_append, which returns it; reset() takes it back, so
    // only one holder owns the list at a time.
    list.reset(curl_slist_append(list.release(), "other: y"));
    ASSERT_TRUE(list);
    EXPECT_STREQ(list->next->data, "other: y");
}

} // namespace
