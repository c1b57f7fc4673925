/*
 * Checks how local files are served to pages: an address yields an encoded path, the path is
 * decoded and tested against the allowed scope, and the file is answered whole or by byte range. A
 * response for a file carries no bytes itself; they are read from the open file when the body is
 * asked for, so body() can fail after the status was set. Most range tests share a 1000-byte clip,
 * which makes 999 the last valid offset.
 */
#include "infra/percent_encoding.h"
#include "shell/asset_protocol.h"
#include "shell/shell_texts.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempDir;
using velmora::testing::write_file;

// A missing header comes back as empty text, so a comparison with a non-empty value also checks
// that it is present.
std::string header(ShellResponse const& response, std::string_view name)
{
    return std::string(find_header(response.headers, name).value_or(""));
}

// Reads the bytes through body_bytes, because response.body is empty for file answers. A read
// error fails the test but still returns, so the caller's own checks run too.
std::string body(ShellResponse const& response)
{
    auto bytes = body_bytes(response);
    EXPECT_TRUE(bytes.has_value()) << bytes.error().message;
    return bytes.value_or("");
}

// 1000 bytes in which every offset is recognisable.
std::string patterned_content()
{
    std::string content;
    for (int index = 0; index < 1000; ++index)
        content.push_back(static_cast<char>('a' + index % 26 + (index / 26) % 3));
    return content;
}

class AssetProtocol : public ::testing::Test {
protected:
    void SetUp() override { write_file(m_dir / "clip.mp4", m_content); }

    std::string clip() const { return (m_dir / "clip.mp4").string(); }

    TempDir m_dir;
    // Filled when the fixture is constructed, which is before SetUp writes it to the clip.
    std::string const m_content = patterned_content();
};

TEST_F(AssetProtocol, whole_file_is_served_with_its_type_and_headers)
{
    ShellResponse const response = serve_local_file(clip(), {});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(body(response), m_content);
    EXPECT_EQ(header(response, kHeaderContentType), "video/mp4");
    EXPECT_EQ(header(response, kHeaderAcceptRanges), "bytes");
    EXPECT_EQ(header(response, kHeaderAllowOrigin), "*");
}

TEST_F(AssetProtocol, file_answers_are_read_from_the_descriptor_while_they_are_sent)
{
    ShellResponse const response = serve_local_file(clip(), {{"range", "bytes=100-199"}});
    // The length is known from the range alone, before any byte is read.
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(body_length(response), 100u);
    // The answer promised offsets 100 to 199, but the file now ends at 150. Reading must then
    // report an error, since a short body would contradict the announced length.
    fs::resize_file(clip(), 150);
    auto const bytes = body_bytes(response);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().message, kRefusedShrank);
}

TEST_F(AssetProtocol, a_single_range_gives_206_with_exactly_those_bytes)
{
    struct Case {
        std::string_view range;
        std::size_t first;
        std::size_t last;
    };
    // Unit case and stray blanks are tolerated. An end beyond the file is cut to 999, and a suffix
    // counts from the end: -10 starts at 1000 - 10 = 990, while -5000 covers everything. In the
    // last case the first range lies outside and is dropped, which leaves one range and so a plain
    // 206 rather than a multipart answer.
    for (Case const& item :
        {Case {"bytes=0-99", 0, 99}, Case {"Bytes = 100-199 ", 100, 199}, Case {"bytes=900-", 900, 999}, Case {"bytes=-10", 990, 999},
            Case {"bytes=990-5000", 990, 999}, Case {"bytes=-5000", 0, 999}, Case {"bytes=2000-3000, 5-5", 5, 5}}) {
        SCOPED_TRACE(item.range);
        ShellResponse const response = serve_local_file(clip(), {{"Range", std::string(item.range)}});
        EXPECT_EQ(response.status, 206);
        // Both ends of a range are inclusive, hence the added 1: 0-99 is 100 bytes.
        EXPECT_EQ(body(response), m_content.substr(item.first, item.last - item.first + 1));
        EXPECT_EQ(header(response, kHeaderContentRange), fmt::format("bytes {}-{}/1000", item.first, item.last));
        EXPECT_EQ(header(response, kHeaderContentType), "video/mp4");
    }
}

TEST_F(AssetProtocol, several_ranges_give_multipart_byteranges)
{
    ShellResponse const response = serve_local_file(clip(), {{"range", "bytes=0-9, 500-519"}});
    ASSERT_EQ(response.status, 206);
    std::string const type = header(response, kHeaderContentType);
    std::string_view const prefix = "multipart/byteranges; boundary=";
    ASSERT_TRUE(type.starts_with(prefix)) << type;
    // The boundary is taken from the header, because the parts must use the very text announced
    // there.
    std::string const boundary = type.substr(prefix.size());
    ASSERT_FALSE(boundary.empty());
    // Each part repeats the file's type and its own range, and the closing boundary has two more
    // dashes. The parts are compared in the order they were requested.
    std::string const expected = fmt::format("--{0}\r\nContent-Type: video/mp4\r\nContent-Range: bytes 0-9/1000\r\n\r\n{1}\r\n"
                                             "--{0}\r\nContent-Type: video/mp4\r\nContent-Range: bytes 500-519/1000\r\n\r\n{2}\r\n"
                                             "--{0}--\r\n",
        boundary, m_content.substr(0, 10), m_content.substr(500, 20));
    EXPECT_EQ(body(response), expected);
}

TEST_F(AssetProtocol, range_outside_the_file_gives_416_and_a_malformed_one_the_whole_file)
{
    // Offset 1000 is the first one past the end, and -0 asks for the last zero bytes. Both are
    // well formed but select nothing, so the answer is 416 with the file's size.
    for (std::string_view range : {"bytes=1000-", "bytes=5000-6000", "bytes=-0"}) {
        SCOPED_TRACE(range);
        ShellResponse const response = serve_local_file(clip(), {{"range", std::string(range)}});
        EXPECT_EQ(response.status, 416);
        EXPECT_EQ(header(response, kHeaderContentRange), "bytes */1000");
        EXPECT_TRUE(body(response).empty());
    }
    // A header that cannot be understood is ignored as a whole and answered with 200, unlike a
    // valid range that misses the file.
    for (std::string_view range : {"items=0-5", "bytes=5-2", "bytes=abc", "bytes=", "bytes=1-2-3"}) {
        SCOPED_TRACE(range);
        ShellResponse const response = serve_local_file(clip(), {{"range", std::string(range)}});
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(body(response), m_content);
    }
}

TEST_F(AssetProtocol, overlapping_ranges_are_joined_and_too_many_give_the_whole_file)
{
    // 0-9 and 5-14 overlap, and 15-20 follows directly, so the three become 0-20, which is 21
    // bytes. 510-600 extends 500-519 to 500-600, which is 101 bytes.
    ShellResponse const joined = serve_local_file(clip(), {{"range", "bytes=500-519, 0-9, 5-14, 15-20, 510-600"}});
    ASSERT_EQ(joined.status, 206);
    EXPECT_NE(body(joined).find("Content-Range: bytes 0-20/1000\r\n\r\n" + m_content.substr(0, 21) + "\r\n"), std::string::npos);
    EXPECT_NE(body(joined).find("Content-Range: bytes 500-600/1000\r\n\r\n" + m_content.substr(500, 101) + "\r\n"), std::string::npos);
    // No part may start at offset 5, as that range has been merged into the first one.
    EXPECT_EQ(body(joined).find("bytes 5-"), std::string::npos);

    // Copies of the whole file join into one range; more ranges than the caps
    // (after joining, or as written) get the whole file.
    auto const repeated = [](std::string_view spec, int count) {
        std::string range = "bytes=";
        for (int index = 0; index < count; ++index)
            range += fmt::format("{}{}", index ? "," : "", spec);
        return range;
    };
    // One range plus kMaxRanges more gives one above the cap. They lie ten bytes apart, so joining
    // cannot reduce their number.
    std::string scattered = "bytes=0-0";
    for (int index = 1; index <= int(kMaxRanges); ++index)
        scattered += fmt::format(",{}-{}", index * 10, index * 10);
    struct Case {
        std::string range;
        int status;
    };
    // Ten copies join into 0-999 and count as a range, hence 206. The 2700 copies would join just
    // as well, but the limit on the header as written stops them first. The body is the whole file
    // in all three cases, so only the status tells them apart.
    for (Case const& item : {Case {repeated("0-999", 10), 206}, Case {scattered, 200}, Case {repeated("0-999", 2700), 200}}) {
        // The longest header has over 16000 characters, so the trace shows only its start.
        SCOPED_TRACE(item.range.substr(0, 40));
        ShellResponse const response = serve_local_file(clip(), {{"range", item.range}});
        EXPECT_EQ(response.status, item.status);
        EXPECT_EQ(body(response), m_content);
    }
}

TEST(AssetProtocolTypes, content_type_comes_from_the_extension_else_from_the_content)
{
    TempDir dir;
    struct Case {
        std::string name;
        std::string content;
        std::string_view type;
    };
    // The extension decides first, whatever its case and even against the content. Without one,
    // the leading bytes are examined. An unknown extension or an empty file falls back to the
    // general binary type.
    for (Case const& item : {Case {"poster.PNG", "not really a png", "image/png"}, Case {"frame", "\x89PNG\r\n\x1a\nrest", "image/png"},
             Case {"notes.xyz", "plain", "application/octet-stream"}, Case {"empty", "", "application/octet-stream"}}) {
        SCOPED_TRACE(item.name);
        write_file(dir / item.name, item.content);
        ShellResponse const response = serve_local_file((dir / item.name).string(), {});
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(header(response, kHeaderContentType), item.type);
    }
}

TEST(AssetProtocolLargeFile, open_ended_range_stops_after_one_chunk)
{
    TempDir dir;
    fs::path const movie = dir / "movie.webm";
    write_file(movie, "x");
    std::uint64_t const size = kOpenRangeChunk * 3;
    // Growing the file by resizing gives it the needed size without writing three chunks of data.
    fs::resize_file(movie, size);
    ShellResponse const response = serve_local_file(movie.string(), {{"range", "bytes=100-"}});
    EXPECT_EQ(response.status, 206);
    // An open range is answered with one chunk at most. Starting at 100, the last offset is 100 +
    // kOpenRangeChunk - 1, still well inside the file of three chunks, so the size check cannot be
    // what ended it.
    EXPECT_EQ(body(response).size(), kOpenRangeChunk);
    EXPECT_EQ(header(response, kHeaderContentRange), fmt::format("bytes 100-{}/{}", 100 + kOpenRangeChunk - 1, size));
}

TEST(AssetProtocolRefusals, paths_outside_the_scope_missing_files_and_folders_are_refused)
{
    TempDir dir;
    write_file(dir / ".local" / "shot.png", "png");
    write_file(dir / "visible" / ".hidden.png", "png");
    write_file(dir / "visible" / "shot.png", "png");
    std::string const root = dir.path().string();
    struct Case {
        std::string path;
        int status;
    };
    // A component that starts with a dot is refused wherever it stands, as are . and .. even when
    // the path would lead to an allowed file. Relative and empty paths are refused too. Only paths
    // within the scope get as far as the file system, which then yields 404 for something missing
    // or below a file, and 500 for a folder.
    for (Case const& item : {Case {root + "/.local/shot.png", 403}, Case {root + "/visible/.hidden.png", 403},
             Case {root + "/visible/../visible/shot.png", 403}, Case {root + "/./visible/shot.png", 403}, Case {"visible/shot.png", 403},
             Case {"", 403}, Case {root + "/visible/missing.png", 404}, Case {root + "/visible/shot.png/inner", 404},
             Case {root + "/visible", 500}, Case {root + "/visible/shot.png", 200}}) {
        SCOPED_TRACE(item.path);
        ShellResponse const response = serve_local_file(item.path, {});
        EXPECT_EQ(response.status, item.status);
        // Refusals carry this header as well, so that a page can read their status.
        EXPECT_EQ(header(response, kHeaderAllowOrigin), "*");
    }
}

TEST(AssetProtocolRefusals, a_link_is_served_only_when_its_target_lies_in_the_scope)
{
    TempDir dir;
    write_file(dir / ".secrets" / "token.txt", "secret");
    write_file(dir / "visible" / "shot.png", "png");
    // Neither link has a hidden component in its own path, so the refusal can come only from
    // looking at where it leads. The second one is a folder, which puts the link in the middle of
    // the path.
    fs::create_symlink(dir / ".secrets" / "token.txt", dir / "visible" / "leak.txt");
    fs::create_directory_symlink(dir / ".secrets", dir / "visible" / "folder");
    fs::create_symlink(dir / "visible" / "shot.png", dir / "visible" / "alias.png");
    std::string const root = dir.path().string();
    for (auto const& [path, status] : {std::pair {root + "/visible/leak.txt", 403}, std::pair {root + "/visible/folder/token.txt", 403},
             std::pair {root + "/visible/alias.png", 200}}) {
        SCOPED_TRACE(path);
        ShellResponse const response = serve_local_file(path, {});
        EXPECT_EQ(response.status, status);
        // Also checked for refusals, whose message must not contain anything from the target file.
        EXPECT_EQ(body(response).find("secret"), std::string::npos);
    }
}

TEST(AssetProtocolUrls, percent_decoding_accepts_escapes_and_rejects_nul_and_malformed_ones)
{
    struct Case {
        std::string_view encoded;
        std::optional<std::string> decoded;
    };
    // A plus stays a plus, as this is path and not form encoding, and hex digits may have either
    // case. One bad escape rejects the whole text. A zero byte is rejected both escaped and raw;
    // the raw one needs the explicit length 3, as the view would otherwise end before it.
    for (Case const& item : {Case {"%2Fhome%2Fa%20b.png", "/home/a b.png"}, Case {"/plain/a+b.mp4", "/plain/a+b.mp4"},
             Case {"%e4%B8%AD.png", "\xe4\xb8\xad.png"}, Case {"", ""}, Case {"%zz", std::nullopt}, Case {"%2", std::nullopt},
             Case {"abc%", std::nullopt}, Case {"%00", std::nullopt}, Case {"a%2F%00b", std::nullopt},
             Case {std::string_view("a\0b", 3), std::nullopt}}) {
        SCOPED_TRACE(item.encoded);
        EXPECT_EQ(infra::percent_decode(item.encoded), item.decoded);
    }
}

TEST(AssetProtocolUrls, asset_urls_and_http_targets_yield_their_encoded_path)
{
    EXPECT_EQ(asset_url_encoded_path("asset://localhost/%2Fhome%2Fu%2Fa.png"), "%2Fhome%2Fu%2Fa.png");
    // Query and fragment are cut off, but the escapes stay: decoding is left to the caller.
    EXPECT_EQ(asset_url_encoded_path("asset://localhost/%2Fa.png?t=1#x"), "%2Fa.png");
    // An address without a path yields nothing rather than an empty text.
    EXPECT_EQ(asset_url_encoded_path("asset://localhost/"), std::nullopt);
    EXPECT_EQ(asset_url_encoded_path("http://localhost/%2Fa.png"), std::nullopt);
    EXPECT_EQ(asset_url_encoded_path("asset://example.com/%2Fa.png"), std::nullopt);
    EXPECT_EQ(asset_http_encoded_path("/asset/%2Fa.png"), "%2Fa.png");
    EXPECT_EQ(asset_http_encoded_path("/asset/"), std::nullopt);
    // The prefix includes its closing slash, so a longer folder name does not match.
    EXPECT_EQ(asset_http_encoded_path("/assets/a.png"), std::nullopt);
}

TEST(AssetProtocolUrls, encoded_paths_are_decoded_before_serving_and_refused_when_they_do_not_decode)
{
    TempDir dir;
    write_file(dir / "my photo.jpg", "jpeg bytes");
    // Escapes just slashes and blanks, which is enough as long as the temporary path itself holds
    // no percent sign.
    std::string encoded;
    for (char byte : (dir / "my photo.jpg").string())
        encoded += byte == '/' ? std::string("%2F") : byte == ' ' ? std::string("%20") : std::string(1, byte);
    ShellResponse const served = serve_encoded_asset_path(encoded, {});
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(body(served), "jpeg bytes");
    EXPECT_EQ(header(served, kHeaderContentType), "image/jpeg");
    // The same path with an escaped zero byte does not decode, so it is refused with 403 before
    // any file is looked up; a lookup would have given 404.
    EXPECT_EQ(serve_encoded_asset_path(encoded + "%00", {}).status, 403);
}

} // namespace
} // namespace velmora::shell
