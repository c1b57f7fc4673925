/*
 * Runs the prompt commands from JSON payload to recorded request and back. The fixture writes
 * small media files and stands up a fake cloud, an app and a dispatcher; a test hands a payload to
 * the dispatcher, the command turns it into a form and posts it, and the test then asks the fake
 * cloud what arrived. Success cases compare the path, the bearer token, the order of the form
 * parts and the returned prompt. Failure cases compare the exact error text and check that the
 * cloud recorded no request, so a command has to parse its payload and read its files before it
 * sends.
 */
#include "api/analysis.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/command_registry.h"
#include "infra/cloud_api/video_prompts.h"
#include "support/app_fixture.h"
#include "support/cloud_fake.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using nlohmann::json;
using Parts = std::vector<std::string>;

// The model display, selling-point and video prompt commands against the fake
// cloud, with picture and video files of their own.
class AnalysisCommands : public ::testing::Test {
protected:
    // The initialisers depend on one another: the app needs the fake cloud's address, and the
    // dispatcher needs the app's state. The token is issued by the same fake cloud that later
    // records the authorization header.
    AnalysisCommands()
        : m_app(m_cloud.api_base_url())
        , m_dispatcher(m_app.state(), std::make_shared<api::CommandExecutors>(2, 4),
              api::build_command_registry(std::make_shared<infra::RecordingLauncher>()))
        , m_token(m_cloud.issue_access_token())
    {
        // Each file holds "content of " and its own name. The names cover the ways a content type
        // is chosen: capitals as in model.JPEG and clip.MOV, no ending at all in base, and endings
        // such as .bmp and .webm that the cases below expect to be sent as image/png.
        for (auto const* name : {"product.png", "model.JPEG", "scene.webp", "extra.jpeg", "frame.gif", "photo.bmp", "base", "clip.MOV",
                 "clip.webm", "clip.MP4"})
            testing::write_file(file(name), std::string("content of ") + name);
        // On Linux this opens but cannot be read: offset 0 of the process's memory is not mapped,
        // so the read ends with an input/output error. That gives a file that exists and still
        // fails, unlike a missing one, and it works for root too, whom permission bits would not
        // stop.
        std::filesystem::create_symlink("/proc/self/mem", file("unreadable.png"));
    }

    // A path in the fixture's folder; a name that was not written is missing.
    std::string file(std::string_view name) const { return (m_app.folder().path() / "media" / name).string(); }

    // The command's answer, or "error: " and its text; the token is put in
    // first (an object's key, an array's first value).
    std::string call(std::string_view command, json payload)
    {
        // An array payload has the token at position 0, so array cases carry an empty string there
        // as a placeholder; without it the token would overwrite a real argument. The payload is a
        // copy, so the caller's own value stays free of the token when it is printed in a failure
        // message.
        if (payload.is_array())
            payload[0] = m_token;
        else
            payload["accessToken"] = m_token;
        // The arguments sit under the key "payload", as the dispatcher's callers send them, and
        // travel as text, so number formatting and parsing are part of what is tested.
        auto const answer = testing::call_command(m_dispatcher, command, json({{"payload", payload}}).dump());
        return answer ? answer->dump() : "error: " + answer.error();
    }

    // Fetches the analysis requests recorded so far through the fake's control path. Each call
    // asks again, so a result taken before a command does not show that command's request.
    json received() const { return m_cloud.control(infra::http::HttpMethod::Get, "/__control/analysis", nullptr); }

    // The last request's parts: "name=text" or "name:fileName (contentType)".
    Parts last_parts() const
    {
        // At least one request must have been recorded before this runs, because it takes the last
        // record without checking for an empty list.
        Parts parts;
        // Kept in a local variable because the loop walks a part of it; looping straight over a
        // piece of the temporary would leave the reference dangling.
        auto const records = received();
        // A null fileName marks a plain text field, written with "=", while an uploaded file is
        // written with ":" and its content type. A field productName with text Mug becomes
        // "productName=Mug".
        for (auto const& part : records.back().at("parts"))
            parts.push_back(part.at("fileName").is_null() ? part.at("name").get<std::string>() + "=" + part.at("text").get<std::string>()
                                                          : part.at("name").get<std::string>() + ":"
                        + part.at("fileName").get<std::string>() + " (" + part.at("contentType").get<std::string>() + ")");
        return parts;
    }

    // Declaration order matters here: members are built from top to bottom and destroyed in
    // reverse, so the cloud outlives the app and the app's state outlives the dispatcher that uses
    // it. Moving m_cloud down would make the app read the address of an object not yet built.
    testing::CloudFake m_cloud;
    testing::AppFixture m_app;
    api::Dispatcher m_dispatcher;
    std::string m_token;
};

// Checks the whole form for valid payloads, given both as objects with named fields and as arrays
// with fixed positions. Optional parts that were left out, null or blank must be absent from the
// form rather than sent empty.
TEST_F(AnalysisCommands, each_command_posts_its_form_in_order_with_the_bearer_token_and_answers_the_prompt)
{
    // The parts are compared as an ordered list, so a field sent in the wrong place fails just as
    // a missing one does. Repeated names, such as two extraProductImage parts, stay separate
    // entries.
    struct Case {
        std::string_view command;
        json payload;
        std::string_view path;
        Parts parts;
        std::string_view prompt;
    };
    // These labels are required text fields of the spoken commerce command and go out unchanged;
    // they share no key with the object below, so merging them overwrites nothing.
    auto const host = json({{"resolution", "1080p"}, {"ratio", "9:16"}, {"hostGenderLabel", "female"}, {"hostSkinLabel", "fair"},
        {"hostAgeLabel", "young"}, {"hostRaceLabel", "asian"}});
    // Shows how the extra pictures are picked. Blank entries and the missing file are passed over
    // without using a place, then 1.png, extra.jpeg and 2.png fill the three places, so frame.gif
    // is left out. The two addresses are trimmed and sent together as one JSON array after the
    // uploaded file. The negative duration passes through as it is.
    auto spoken = json({{"baseImagePath", file("product.png")},
        {"extraProductImagePaths",
            {"", " ", file("missing.png"), "https://cdn.example/1.png", file("extra.jpeg"), " http://cdn.example/2.png ",
                file("frame.gif")}},
        {"productName", "Mug"}, {"sellingPoints", "hot"}, {"generationLanguage", "en"}, {"durationSeconds", -5},
        {"promptLanguage", " zh-CN "}});
    spoken.update(host);
    Case const cases[] = {
        {"generate_ecom_model_display_prompt",
            {{"baseImagePath", file("product.png")}, {"referenceImagePath", file("model.JPEG")}, {"sceneImagePath", file("scene.webp")},
                {"productName", "Mug"}, {"sellingPoints", ""}, {"promptLanguage", " en "}},
            "/api/analysis/ecom-model-display-prompt",
            {"productName=Mug", "sellingPoints=", "baseImage:product.png (image/png)", "referenceImage:model.JPEG (image/jpeg)",
                "promptLanguage=en", "sceneImage:scene.webp (image/webp)"},
            "model display from product.png, model.JPEG, scene.webp"},
        {"generate_ecom_model_display_prompt", json::array({"", file("base"), file("photo.bmp"), nullptr, "Mug", "hot"}),
            "/api/analysis/ecom-model-display-prompt",
            {"productName=Mug", "sellingPoints=hot", "baseImage:base (image/png)", "referenceImage:photo.bmp (image/png)"},
            "model display from base, photo.bmp"},
        {"generate_selling_point_conversion_prompt",
            {{"baseImagePath", file("product.png")},
                {"extraProductImagePaths",
                    {"  ", file("extra.jpeg"), " https://cdn.example/a.png ", file("frame.gif"), file("scene.webp")}},
                {"platformId", "amazon"}, {"generationLanguage", ""}, {"aspectRatio", "1:1"}, {"productName", "Mug"},
                {"targetSellingPoint", "leak-proof"}, {"promptLanguage", " zh "}},
            "/api/analysis/selling-point-conversion-prompt",
            {"platformId=amazon", "generationLanguage=", "aspectRatio=1:1", "productName=Mug", "targetSellingPoint=leak-proof",
                "baseImage:product.png (image/png)", "promptLanguage=zh", "extraProductImage:extra.jpeg (image/jpeg)",
                "extraProductImage:frame.gif (image/gif)", R"(extraProductImageUrls=["https://cdn.example/a.png"])"},
            "selling point conversion from product.png, extra.jpeg, frame.gif"},
        {"generate_selling_point_conversion_prompt",
            {{"baseImagePath", file("base")}, {"platformId", "shop"}, {"generationLanguage", " en "}, {"aspectRatio", "3:4"},
                {"productName", ""}, {"targetSellingPoint", "light"}, {"promptLanguage", "  "}},
            "/api/analysis/selling-point-conversion-prompt",
            {"platformId=shop", "generationLanguage= en ", "aspectRatio=3:4", "productName=", "targetSellingPoint=light",
                "baseImage:base (image/png)"},
            "selling point conversion from base"},
        {"generate_main_product_video_script",
            {{"baseImagePath", file("product.png")}, {"firstFrameImagePath", " https://cdn.example/first.png "},
                {"extraProductImagePaths",
                    {file("missing.png"), "https://cdn.example/1.png", file("extra.jpeg"), "HTTPS://cdn.example/2.png"}},
                {"compositionModules", {"hook", "close-up"}}, {"durationSeconds", 15}, {"generationLanguage", "en"},
                {"narrationEnabled", true}, {"subtitlesEnabled", false}, {"productName", "Mug"}, {"sellingPoints", "hot"},
                {"promptLanguage", " de "}},
            "/api/analysis/main-product-video-script",
            {R"(compositionModules=["hook","close-up"])", "durationSeconds=15", "generationLanguage=en", "narrationEnabled=true",
                "subtitlesEnabled=false", "productName=Mug", "sellingPoints=hot", "baseImage:product.png (image/png)",
                "firstFrameImageUrl=https://cdn.example/first.png", "extraProductImage:extra.jpeg (image/jpeg)",
                R"(extraProductImageUrls=["https://cdn.example/1.png"])", "promptLanguage=de"},
            "main video script from product.png, extra.jpeg"},
        {"generate_main_product_video_script",
            json::array({"", file("base"), nullptr, json::array(), json::array(), -5, "", false, true, "Mug", ""}),
            "/api/analysis/main-product-video-script",
            {"compositionModules=[]", "durationSeconds=-5", "generationLanguage=", "narrationEnabled=false", "subtitlesEnabled=true",
                "productName=Mug", "sellingPoints=", "baseImage:base (image/png)"},
            "main video script from base"},
        {"generate_spoken_commerce_video_prompt", spoken, "/api/analysis/spoken-commerce-video-prompt-multipart",
            {"productName=Mug", "sellingPoints=hot", "generationLanguage=en", "durationSeconds=-5", "resolution=1080p", "ratio=9:16",
                "hostGenderLabel=female", "hostSkinLabel=fair", "hostAgeLabel=young", "hostRaceLabel=asian",
                "baseImage:product.png (image/png)", "extraProductImage:extra.jpeg (image/jpeg)",
                R"(extraProductImageUrls=["https://cdn.example/1.png","http://cdn.example/2.png"])", "promptLanguage=zh-CN"},
            "spoken commerce video from product.png, extra.jpeg"},
        {"generate_spoken_commerce_video_prompt", json::array({"", file("base"), json::array(), "", "", "", 0, "", "", "", "", "", ""}),
            "/api/analysis/spoken-commerce-video-prompt-multipart",
            {"productName=", "sellingPoints=", "generationLanguage=", "durationSeconds=0", "resolution=", "ratio=", "hostGenderLabel=",
                "hostSkinLabel=", "hostAgeLabel=", "hostRaceLabel=", "baseImage:base (image/png)"},
            "spoken commerce video from base"},
        {"generate_viral_video_replica_storyboard_prompt",
            {{"referenceVideoPath", " " + file("clip.MOV") + " "}, {"baseImagePath", file("product.png")},
                {"extraProductImagePaths", {file("extra.jpeg"), "https://cdn.example/1.png", file("frame.gif"), file("scene.webp")}},
                {"characterImagePath", " " + file("model.JPEG") + " "}, {"durationSeconds", 99}, {"productName", "Mug"},
                {"sellingPoints", "hot"}, {"promptLanguage", "en"}},
            "/api/analysis/viral-video-replica-storyboard-prompt-multipart",
            {"durationSeconds=99", "productName=Mug", "sellingPoints=hot", "baseImage:product.png (image/png)",
                "referenceVideo:clip.MOV (video/quicktime)", "extraProductImage:extra.jpeg (image/jpeg)",
                "extraProductImage:frame.gif (image/gif)", R"(extraProductImageUrls=["https://cdn.example/1.png"])",
                "referenceImage:model.JPEG (image/jpeg)", "promptLanguage=en"},
            "viral replica storyboard from product.png, clip.MOV, extra.jpeg, frame.gif, model.JPEG"},
        {"generate_viral_video_replica_storyboard_prompt",
            {{"referenceVideoPath", " https://cdn.example/v.mp4\t"}, {"baseImagePath", file("base")}, {"characterImagePath", "  "},
                {"durationSeconds", 0}, {"productName", ""}, {"sellingPoints", ""}, {"promptLanguage", nullptr}},
            "/api/analysis/viral-video-replica-storyboard-prompt-multipart",
            {"durationSeconds=0", "productName=", "sellingPoints=", "baseImage:base (image/png)",
                "referenceVideoUrl=https://cdn.example/v.mp4"},
            "viral replica storyboard from base"},
        {"generate_viral_video_replica_storyboard_prompt",
            json::array({"", file("clip.webm"), file("base"), json::array(), nullptr, 5, "Mug", "hot"}),
            "/api/analysis/viral-video-replica-storyboard-prompt-multipart",
            {"durationSeconds=5", "productName=Mug", "sellingPoints=hot", "baseImage:base (image/png)",
                "referenceVideo:clip.webm (image/png)"},
            "viral replica storyboard from base, clip.webm"},
        {"generate_video_product_replace_storyboard_script",
            {{"referenceVideoPath", file("clip.MP4")}, {"durationSeconds", 12.25}, {"replaceSubjectName", "  "}},
            "/api/analysis/video-product-replace-storyboard-script-multipart",
            {"durationSeconds=12.25", "replaceSubjectName=  ", "referenceVideo:clip.MP4 (video/mp4)"},
            "product replace storyboard from clip.MP4"},
        {"generate_video_product_replace_storyboard_script", json::array({"", file("clip.MOV"), 15, ""}),
            "/api/analysis/video-product-replace-storyboard-script-multipart",
            {"durationSeconds=15", "replaceSubjectName=", "referenceVideo:clip.MOV (video/quicktime)"},
            "product replace storyboard from clip.MOV"},
    };
    // Grows by one for each case, so a command that sends twice, or not at all, is caught at the
    // case that did it.
    std::size_t sent = 0;
    for (auto const& each : cases) {
        // Both sides are compared as text, so the answer may hold nothing besides the prompt. The
        // fake's prompt names the files it received, which ties the answer to the upload.
        EXPECT_EQ(call(each.command, each.payload), json({{"prompt", each.prompt}}).dump()) << each.command;
        auto const records = received();
        // Has to stop the test on a mismatch, since the following lines read the last record and
        // would otherwise judge an older request or an empty list.
        ASSERT_EQ(records.size(), ++sent) << each.command;
        EXPECT_EQ(records.back().at("path"), each.path);
        EXPECT_EQ(records.back().at("authorization"), "Bearer " + m_token);
        // Prints the payload as well as the command, because the same command appears in more than
        // one case.
        EXPECT_EQ(last_parts(), each.parts) << each.command << " " << each.payload.dump();
    }
}

// The payloads are wrong in shape: a missing field, a wrong type, a number out of range or too few
// array elements. Many name files such as "b" that the fixture did not write, and the error still
// speaks of the payload, which shows that parsing comes before file access.
TEST_F(AnalysisCommands, an_unreadable_payload_is_refused_before_anything_is_read_or_sent)
{
    // A payload with all its required fields, so that the one value changed by the helper below is
    // the only reason for refusal. It leaves out subtitlesEnabled, which may be absent but, as a
    // case below shows, not null.
    auto const script = json({{"accessToken", "t"}, {"baseImagePath", file("product.png")}, {"extraProductImagePaths", json::array()},
        {"compositionModules", json::array()}, {"durationSeconds", 15}, {"generationLanguage", "en"}, {"narrationEnabled", true},
        {"productName", "Mug"}, {"sellingPoints", "hot"}});
    // Works on a copy, so changes do not pile up from case to case. The key is replaced if present
    // and added if not, which is how subtitlesEnabled gets its null.
    auto with = [](json payload, std::string const& key, json value) {
        payload[key] = std::move(value);
        return payload.dump();
    };
    // The payload is kept as JSON text rather than a value, so a case can also be a bare string or
    // a short array written exactly as it is sent.
    struct Case {
        std::string_view command;
        std::string payload;
        std::string error;
    };
    // When several fields are missing, just one is named: the short main video payload also lacks
    // durationSeconds, but compositionModules is reported. 2147483648 is one more than the largest
    // i32, 2147483647, so it is an invalid value and not an invalid type. The replace command
    // takes a fractional duration but still refuses the string "5". The path with a NUL byte needs
    // its explicit length of 3, as the string would otherwise end after "a".
    Case const cases[] = {
        {"generate_ecom_model_display_prompt", R"({"accessToken":"t","baseImagePath":"b","productName":"n","sellingPoints":"s"})",
            "missing field `referenceImagePath`"},
        {"generate_ecom_model_display_prompt", R"(["t","b","r",null,"n"])",
            "invalid length 5, expected struct GenerateEcomModelDisplayPromptPayload with 7 elements"},
        {"generate_ecom_model_display_prompt", R"("payload")",
            R"(invalid type: string "payload", expected struct GenerateEcomModelDisplayPromptPayload)"},
        {"generate_selling_point_conversion_prompt",
            R"({"accessToken":"t","baseImagePath":"b","platformId":"p","generationLanguage":"en","aspectRatio":"1:1","productName":"n"})",
            "missing field `targetSellingPoint`"},
        {"generate_selling_point_conversion_prompt",
            R"({"accessToken":"t","baseImagePath":"b","extraProductImagePaths":null,"platformId":"p","generationLanguage":"en","aspectRatio":"1:1","productName":"n","targetSellingPoint":"x"})",
            "invalid type: null, expected a sequence"},
        {"generate_main_product_video_script", R"({"accessToken":"t","baseImagePath":"b","extraProductImagePaths":[]})",
            "missing field `compositionModules`"},
        {"generate_main_product_video_script", with(script, "durationSeconds", 1.5), "invalid type: floating point `1.5`, expected i32"},
        {"generate_main_product_video_script", with(script, "durationSeconds", 2147483648LL),
            "invalid value: integer `2147483648`, expected i32"},
        {"generate_main_product_video_script", with(script, "narrationEnabled", "yes"),
            R"(invalid type: string "yes", expected a boolean)"},
        {"generate_main_product_video_script", with(script, "subtitlesEnabled", nullptr), "invalid type: null, expected a boolean"},
        {"generate_main_product_video_script", with(script, "extraProductImagePaths", nullptr), "invalid type: null, expected a sequence"},
        {"generate_main_product_video_script", with(script, "baseImagePath", std::string("a\0b", 3)),
            R"(invalid value: string "a\0b", expected a path without a NUL byte)"},
        {"generate_main_product_video_script", R"(["t","b",null,[],[],15,"en",true,true,"n"])",
            "invalid length 10, expected struct GenerateMainProductVideoScriptPayload with 12 elements"},
        {"generate_spoken_commerce_video_prompt",
            R"({"accessToken":"t","baseImagePath":"b","extraProductImagePaths":[],"productName":"n","sellingPoints":"s","generationLanguage":"en","resolution":"r"})",
            "missing field `durationSeconds`"},
        {"generate_spoken_commerce_video_prompt", R"(["t","b",[],"n","s","en",12.5,"r","9:16","g","s","a","r"])",
            "invalid type: floating point `12.5`, expected i32"},
        {"generate_spoken_commerce_video_prompt", R"(["t","b",[],"n","s","en",5,"r","9:16","g","s","a"])",
            "invalid length 12, expected struct GenerateSpokenCommerceVideoPromptPayload with 14 elements"},
        {"generate_viral_video_replica_storyboard_prompt", R"({"accessToken":"t","baseImagePath":"b","durationSeconds":5})",
            "missing field `referenceVideoPath`"},
        {"generate_viral_video_replica_storyboard_prompt",
            R"({"accessToken":"t","referenceVideoPath":"v","baseImagePath":"b","durationSeconds":7.5,"productName":"n","sellingPoints":"s"})",
            "invalid type: floating point `7.5`, expected i32"},
        {"generate_viral_video_replica_storyboard_prompt", R"(["t","v","b",[],null,5,"n"])",
            "invalid length 7, expected struct GenerateViralVideoReplicaStoryboardPromptPayload with 9 elements"},
        {"generate_video_product_replace_storyboard_script", R"({"accessToken":"t","referenceVideoPath":"v","durationSeconds":5})",
            "missing field `replaceSubjectName`"},
        {"generate_video_product_replace_storyboard_script",
            R"({"accessToken":"t","referenceVideoPath":"v","durationSeconds":"5","replaceSubjectName":"n"})",
            R"(invalid type: string "5", expected f64)"},
        {"generate_video_product_replace_storyboard_script", R"(["t","v",5])",
            "invalid length 3, expected struct GenerateVideoProductReplaceStoryboardScriptPayload with 4 elements"},
    };
    for (auto const& each : cases) {
        // Splices the raw text into the outer object instead of using the fixture's call helper,
        // which would put a token over the first array element and needs a payload that is an
        // object or array.
        auto const answer = testing::call_command(m_dispatcher, each.command, R"({"payload":)" + each.payload + "}");
        // Ends the test if a payload is accepted, because the next line reads the error, which
        // exists only after a failure.
        ASSERT_FALSE(answer.has_value()) << each.command << " " << each.payload;
        // The prefix with the argument and command name is the same for all cases; only the reason
        // at the end differs.
        EXPECT_EQ(answer.error(), fmt::format("invalid args `payload` for command `{}`: {}", each.command, each.error));
    }
    // Checked once after the loop: a request sent by any of the cases would still be in the
    // record.
    EXPECT_TRUE(received().empty());
}

// The first frame and the extra pictures share one allowance of eight, whether they are files or
// addresses. The product picture is outside it.
TEST_F(AnalysisCommands, the_main_video_script_sends_at_most_eight_pictures_besides_the_product)
{
    std::vector<std::string> urls;
    std::vector<std::string> files;
    // Ten of each kind, two more than the allowance, so a missing cut would show up in the sent
    // parts.
    for (int i = 0; i < 10; ++i) {
        urls.push_back("https://cdn.example/" + std::to_string(i) + ".png");
        files.push_back(file("extra-" + std::to_string(i) + ".png"));
        testing::write_file(files.back(), "extra");
    }
    // Builds a payload in which only the pictures vary. No other value contains the word "Image",
    // which the filter below relies on.
    auto const script = [&](json first_frame, json extras) {
        return json({{"baseImagePath", file("product.png")}, {"firstFrameImagePath", std::move(first_frame)},
            {"extraProductImagePaths", std::move(extras)}, {"compositionModules", json::array()}, {"durationSeconds", 15},
            {"generationLanguage", "en"}, {"narrationEnabled", false}, {"productName", "Mug"}, {"sellingPoints", "hot"}});
    };
    // Picks the picture parts out of the last request by the word "Image" in the text, leaving out
    // those that start with "baseImage". Both uploads and address fields match, for example
    // firstFrameImage and extraProductImageUrls.
    auto const picture_parts = [this] {
        Parts pictures;
        for (auto const& part : last_parts())
            if (!part.starts_with("baseImage") && part.find("Image") != std::string::npos)
                pictures.push_back(part);
        return pictures;
    };

    // The first ten characters are exactly the opening of a successful answer. An error has to end
    // the test here, since the check after it would read the record of an earlier call or none.
    ASSERT_EQ(call("generate_main_product_video_script", script("  ", urls)).substr(0, 10), R"({"prompt":)");
    // A blank first frame uses no place, so addresses 0 to 7 are sent and 8 and 9 are cut. They
    // make up a single part, because addresses are gathered into one array.
    EXPECT_EQ(picture_parts(), Parts {"extraProductImageUrls=" + json(std::vector(urls.begin(), urls.begin() + 8)).dump()});

    // A real first frame takes one of the eight places, which leaves seven for the extras: extra-0
    // to extra-6.
    ASSERT_EQ(call("generate_main_product_video_script", script(file("frame.gif"), files)).substr(0, 10), R"({"prompt":)");
    Parts expected {"firstFrameImage:frame.gif (image/gif)"};
    for (int i = 0; i < 7; ++i)
        expected.push_back("extraProductImage:extra-" + std::to_string(i) + ".png (image/png)");
    EXPECT_EQ(picture_parts(), expected);

    // A missing file is passed over uncounted; an address in capitals is no address.
    auto mixed = json::array({file("missing.png"), "HTTP://cdn.example/x.png"});
    // The list now has twelve entries. If the two leading ones used up places, only addresses 0 to
    // 5 would be sent; the expected result is still 0 to 7.
    for (auto const& url : urls)
        mixed.push_back(url);
    ASSERT_EQ(call("generate_main_product_video_script", script(nullptr, mixed)).substr(0, 10), R"({"prompt":)");
    EXPECT_EQ(picture_parts(), Parts {"extraProductImageUrls=" + json(std::vector(urls.begin(), urls.begin() + 8)).dump()});
}

// A picture or video that the command needs and cannot read ends the call with an error naming its
// role. A missing extra picture is the exception, being skipped, while an extra that exists but
// fails to read is an error.
TEST_F(AnalysisCommands, a_picture_that_cannot_be_read_fails_the_call_before_any_request)
{
    // Leaves the product picture readable, so a failure can come only from the first frame or the
    // extras passed in.
    auto const script = [&](json first_frame, json extras) {
        return json({{"baseImagePath", file("product.png")}, {"firstFrameImagePath", std::move(first_frame)},
            {"extraProductImagePaths", std::move(extras)}, {"compositionModules", json::array()}, {"durationSeconds", 15},
            {"generationLanguage", "en"}, {"narrationEnabled", false}, {"productName", "Mug"}, {"sellingPoints", "hot"}});
    };
    // Uses the array form with thirteen values: the token's place, the two arguments, then the
    // remaining required fields in order. The trailing prompt language is left out.
    auto const spoken = [&](json base, json extras) {
        return json::array({"", std::move(base), std::move(extras), "n", "s", "en", 5, "r", "9:16", "g", "s", "a", "r"});
    };
    // All three paths can vary here, which lets a case make two of them bad and show which one is
    // examined first.
    auto const viral = [&](json reference, json base, json character) {
        return json({{"referenceVideoPath", std::move(reference)}, {"baseImagePath", std::move(base)},
            {"characterImagePath", std::move(character)}, {"durationSeconds", 5}, {"productName", "n"}, {"sellingPoints", "s"}});
    };
    // Lets the reference and scene differ. A null scene means no scene picture, whereas an empty
    // string is taken as a path and fails.
    auto const model = [&](json reference, json scene) {
        return json({{"baseImagePath", file("product.png")}, {"referenceImagePath", std::move(reference)},
            {"sceneImagePath", std::move(scene)}, {"productName", "n"}, {"sellingPoints", "s"}});
    };
    // These are the system's texts for a failed read and for a missing file; the commands append
    // them to their own wording, so the cases can tell the two failures apart.
    std::string_view const eio = "Input/output error";
    std::string_view const enoent = "No such file or directory";
    struct Case {
        std::string_view command;
        json payload;
        std::string error;
    };
    // In the first case the blank entry is removed, leaving extra.jpeg at 0, missing.png at 1 and
    // unreadable.png at 2, hence "extra image 2". Base pictures are plain paths: an address there
    // is looked up as a file, and a trailing space is not trimmed, so both end as missing files.
    // In the selling point case the extra picture is unreadable too, yet the base error is
    // reported, so the base is read first.
    Case const cases[] = {
        // Positions count every entry of the cleaned list, skipped ones too.
        {"generate_main_product_video_script", script(nullptr, {" ", file("extra.jpeg"), file("missing.png"), file("unreadable.png")}),
            fmt::format("failed to read extra image 2: {}", eio)},
        {"generate_main_product_video_script", script(file("missing.png"), json::array()),
            fmt::format("failed to read first frame image file: {}", enoent)},
        {"generate_spoken_commerce_video_prompt", spoken(file("product.png"), {"", file("unreadable.png")}),
            fmt::format("failed to read extra image 0: {}", eio)},
        {"generate_spoken_commerce_video_prompt", spoken("https://cdn.example/base.png", json::array()),
            fmt::format("failed to read base image file: {}", enoent)},
        // A blank reference is refused before the base picture is looked at.
        {"generate_viral_video_replica_storyboard_prompt", viral(" \t ", file("missing.png"), nullptr), "缺少参考视频。"},
        {"generate_viral_video_replica_storyboard_prompt", viral(file("missing.mp4"), file("product.png"), nullptr),
            fmt::format("failed to read reference video file: {}", enoent)},
        {"generate_viral_video_replica_storyboard_prompt", viral(file("clip.MP4"), file("product.png"), file("missing.png")),
            fmt::format("failed to read character image: {}", enoent)},
        {"generate_ecom_model_display_prompt", model(file("missing.png"), file("scene.webp")),
            fmt::format("failed to read reference image file: {}", enoent)},
        {"generate_ecom_model_display_prompt", model(file("model.JPEG"), ""), fmt::format("failed to read scene image file: {}", enoent)},
        {"generate_selling_point_conversion_prompt",
            {{"baseImagePath", file("base") + " "}, {"extraProductImagePaths", {file("unreadable.png")}}, {"platformId", "p"},
                {"generationLanguage", "en"}, {"aspectRatio", "1:1"}, {"productName", "n"}, {"targetSellingPoint", "x"}},
            fmt::format("failed to read base image file: {}", enoent)},
        {"generate_video_product_replace_storyboard_script",
            {{"referenceVideoPath", file("clip.MP4") + " "}, {"durationSeconds", 5}, {"replaceSubjectName", "n"}},
            fmt::format("failed to read reference video file: {}", enoent)},
    };
    // Goes on after a mismatch, so one run lists all the cases that differ.
    for (auto const& each : cases)
        EXPECT_EQ(call(each.command, each.payload), "error: " + each.error) << each.command << " " << each.payload.dump();
    // Some cases fail only after other files were read successfully; even then nothing may have
    // been sent.
    EXPECT_TRUE(received().empty());
}

// The duration goes into the form as text, without an exponent, a needless ".0" or digits beyond
// those that identify the value.
TEST_F(AnalysisCommands, the_replace_storyboard_duration_is_the_shortest_plain_decimal)
{
    struct Case {
        double seconds;
        std::string_view text;
    };
    // The two extremes would be written with an exponent by common shortest formatting: 1e21 has
    // to be spelled out with 21 zeros, and 1.5e-7 becomes 0.00000015. One third keeps sixteen
    // digits, enough to read back as the same double.
    Case const cases[] = {{15, "15"}, {7.5, "7.5"}, {12.25, "12.25"}, {0.1, "0.1"}, {-2, "-2"}, {1e21, "1000000000000000000000"},
        {1.5e-7, "0.00000015"}, {1.0 / 3, "0.3333333333333333"}};
    for (auto const& [seconds, text] : cases) {
        // Checks the formatter by itself first, then the same value through the whole command,
        // where it also passes through JSON text. A failure in only the second check points at the
        // command, not at the formatting.
        EXPECT_EQ(infra::cloud_api::duration_seconds_text(seconds), text);
        // The answer is not looked at; the recorded request checked next is what matters. The
        // duration is the first part of this form, so the front element is enough.
        call("generate_video_product_replace_storyboard_script",
            {{"referenceVideoPath", file("clip.MP4")}, {"durationSeconds", seconds}, {"replaceSubjectName", "mug"}});
        EXPECT_EQ(last_parts().front(), "durationSeconds=" + std::string(text));
    }
}

} // namespace
} // namespace velmora
