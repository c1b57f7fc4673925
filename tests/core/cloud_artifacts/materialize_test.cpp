/*
 * Runs the conversion of finished cloud replies into local files end to end: a test typically
 * publishes images or clips on a fake cloud server, stores a task, builds a reply that points at
 * them and then inspects the saved files and the output JSON. It covers reshaping images, adding
 * reference audio to video, choosing the target path, reusing an earlier conversion and failing
 * part-way. The fixture supplies the server, the task store and the root folder that the tests
 * work with.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/cloud_artifacts/materialize.h"
#include "core/execution/cloud_task_fixture.h"
#include "infra/media/media_tools.h"
#include "support/media_fixtures.h"

namespace velmora::testing::executor {
namespace {

namespace fs = std::filesystem;
using core::cloud_artifacts::materialize_cloud_artifacts_if_needed;

class MaterializeTest : public CloudTaskFixture {
protected:
    // The artifacts are turned into text so that {origin}, 8 characters long, can be replaced at
    // any depth, and are then parsed again. The search restarts after each replacement and ends
    // because the server's address does not contain the placeholder.
    infra::cloud_api::CloudTaskResponse reply(nlohmann::json artifacts, std::string id = "ct-1") const
    {
        auto const origin = m_cloud.url("");
        auto text = artifacts.dump();
        for (auto at = text.find("{origin}"); at != std::string::npos; at = text.find("{origin}"))
            text.replace(at, 8, origin);
        infra::cloud_api::CloudTaskResponse response;
        response.id = std::move(id);
        response.provider = "fal";
        response.provider_task_id = "p";
        response.status = "success";
        response.output = nlohmann::json {{"artifacts", nlohmann::json::parse(text)}};
        return response;
    }
    // Starts from an output with empty asset fields, so filled ones were put there by the call.
    // TRY_VOID returns early on failure, and the caller then gets the error without the output.
    core::AppResult<nlohmann::json> materialize(core::Task const& task, infra::cloud_api::CloudTaskResponse const& response) const
    {
        nlohmann::json output {{"primaryAsset", nullptr}, {"assets", nlohmann::json::array()}, {"assetCount", 0}};
        TRY_VOID(materialize_cloud_artifacts_if_needed(m_tasks, m_catalog, task, response, output));
        return output;
    }
    // value() throws when decoding fails, so an unreadable file fails the test instead of giving a
    // wrong size.
    static std::pair<int, int> size_of(fs::path const& path)
    {
        auto const image = core::image::decode_file(path).value();
        return {image.width(), image.height()};
    }
    std::string make_video(std::string const& name, bool with_audio) const
    {
        return make_clip(m_root / name, "1", with_audio ? Sound::Tone : Sound::None).string();
    }

    // m_root belongs to the base class and is therefore ready when this initialiser runs.
    fs::path m_out = m_root / "out";
};

TEST_F(MaterializeTest, resizes_square_pad_products_to_the_input_size_only_when_the_aspect_fits)
{
    auto const input = m_root / "in/photo.png";
    save_image(solid(1000, 800), input);
    struct Case {
        int width;
        int height;
        std::pair<int, int> saved;
    };
    // The input's ratio is 1000/800 = 1.25. 1024/820 is about 1.249, close enough to be resized to
    // 1000x800; 1024/1024 is 1, so that result keeps its size rather than being distorted.
    Case const cases[] = {{1024, 820, {1000, 800}}, {1024, 1024, {1024, 1024}}};
    for (auto const& test_case : cases) {
        auto const url = publish_image(fmt::format("r{}.png", test_case.height), test_case.width, test_case.height);
        auto const task = add_task("cloud.batch_color_replace", {{"image", input.string()}, {"output_dir", m_out.string()}});
        auto const output = materialize(task, reply({{{"url", url}}}));
        ASSERT_TRUE(output.has_value()) << output.error().message;
        EXPECT_EQ(size_of(output->at("primaryPath").get<std::string>()), test_case.saved);
    }
}

TEST_F(MaterializeTest, reverses_square_padding_before_saving)
{
    auto const url = publish_image("padded.png", 100, 100);
    // The padded square holds 20 + 60 + 20 rows, so cutting 20 from top and bottom gives back
    // 100x60. The layout leaves out applied, which then counts as true.
    auto const task = add_task("cloud.content_replace",
        {{"output_dir", m_out.string()}, {"custom_base_name", "edit"},
            {"square_pad", {{"original_width", 100}, {"original_height", 60}, {"pad_x", 0}, {"pad_y", 20}, {"square_size", 100}}}});
    auto const output = materialize(task, reply({{{"url", url}}}));
    ASSERT_TRUE(output.has_value()) << output.error().message;
    EXPECT_EQ(output->at("primaryPath"), (m_out / "edit.png").string());
    EXPECT_EQ(size_of(m_out / "edit.png"), (std::pair {100, 60}));
}

TEST_F(MaterializeTest, stitches_detail_images_to_the_widest)
{
    // Scaled to the wider 1200, the 800x400 image becomes 1200x600; with the 300 rows of the
    // second one the stitched height is 900.
    auto const narrow = publish_image("d1.png", 800, 400);
    auto const wide = publish_image("d2.png", 1200, 300);
    auto const task = add_task(
        "cloud.product_detail_image", {{"output_dir", m_out.string()}, {"detail_vertical_stitch", true}, {"custom_base_name", "detail"}});
    auto const output = materialize(task, reply({{{"url", narrow}}, {{"url", wide}}}));
    ASSERT_TRUE(output.has_value()) << output.error().message;
    EXPECT_EQ(output->at("assetCount"), 1);
    EXPECT_EQ(size_of(m_out / "detail.png"), (std::pair {1200, 900}));
    // The stitched file stands for both downloads but records the first one's URL as its source.
    EXPECT_EQ(output->at("assets")[0]["sourceUrl"], m_cloud.url("/files/d1.png"));
}

TEST_F(MaterializeTest, remuxes_the_reference_audio_only_when_the_reference_has_one)
{
    // The generated clip has no sound, so audio found in a saved file must come from the
    // reference.
    auto const generated = read_file(make_video("generated.mp4", false));
    auto const url = publish("generated.mp4", generated);
    for (bool const with_audio : {true, false}) {
        SCOPED_TRACE(with_audio);
        auto const source = make_video(with_audio ? "source-audio.mp4" : "source-silent.mp4", with_audio);
        auto const task = add_task("cloud.video_product_replace_precise_analysis",
            {{"output_dir", m_out.string()}, {"source_reference_video_path", source}, {"custom_base_name", with_audio ? "a" : "b"}});
        auto const output = materialize(task, reply({{{"url", url}, {"kind", "VIDEO"}}}));
        ASSERT_TRUE(output.has_value()) << output.error().message;
        auto const saved = fs::path(output->at("primaryPath").get<std::string>());
        EXPECT_EQ(saved.extension(), ".mp4");
        auto const has_audio = infra::media::probe_has_audio_stream(saved.string());
        ASSERT_TRUE(has_audio.has_value()) << has_audio.error().message;
        EXPECT_EQ(*has_audio, with_audio);
        // With a silent reference there is nothing to mix in, and the saved bytes must equal the
        // download.
        if (!with_audio) {
            EXPECT_EQ(read_file(saved), generated);
        }
        // The temporary mux file would sit beside the saved video and must be gone in both rounds.
        EXPECT_FALSE(fs::exists(fs::path(saved).replace_extension("tmp_mux.mp4")));
    }
}

TEST_F(MaterializeTest, remux_failures_name_the_reference_or_the_failed_step)
{
    auto const not_media = m_root / "notes.mp4";
    // Plain text under an .mp4 name passes a check for existence and fails once its content is
    // read as media.
    write_file(not_media, "not a video");
    auto const with_sound = make_video("sound.mp4", true);
    struct Case {
        std::string reference;
        fs::path generated;
        std::string error;
    };
    // The rows fail at successive steps: the reference does not exist, it exists but cannot be
    // probed, and it has sound but the generated file is no video. fmt::runtime moves the check of
    // the message's format string to run time.
    Case const cases[] = {
        {(m_root / "gone.mp4").string(), make_video("g1.mp4", false),
            fmt::format(fmt::runtime(core::cloud_artifacts::kErrorReferenceVideoMissing), (m_root / "gone.mp4").string())},
        {not_media.string(), make_video("g2.mp4", false), std::string(core::cloud_artifacts::kErrorAudioProbe)},
        {with_sound, not_media, std::string(core::cloud_artifacts::kErrorMuxFailed)},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.reference);
        // Kept to prove that a failed mux leaves the generated file byte for byte as it was.
        auto const before = read_file(test_case.generated);
        auto const task = add_task("cloud.video_product_replace_precise_analysis", {{"source_reference_video_path", test_case.reference}});
        auto const muxed = core::cloud_artifacts::mux_source_reference_audio_into_generated_video(task, test_case.generated);
        ASSERT_FALSE(muxed.has_value());
        EXPECT_EQ(muxed.error().message, test_case.error);
        EXPECT_EQ(read_file(test_case.generated), before);
        EXPECT_FALSE(fs::exists(fs::path(test_case.generated).replace_extension("tmp_mux.mp4")));
    }
}

TEST_F(MaterializeTest, overwrite_mode_replaces_the_input_only_with_the_same_media_kind)
{
    auto const input = m_root / "work/shoe.png";
    save_image(solid(40, 40, 10), input);
    auto const video = publish("clip.mp4", "not really a video");
    auto const image = publish_image("result.png", 40, 40);
    // An output_dir of 1, here with blanks around it, selects overwriting next to the input and is
    // not a folder name.
    auto const task = add_task("cloud.main_image", {{"image", input.string()}, {"output_dir", " 1 "}});
    // The video comes first, but its kind differs from the input's, so it is saved as shoe.mp4.
    // The image is at position 1 and gets shoe_1.png, which leaves shoe.png alone.
    auto const output = materialize(task, reply({{{"url", video}, {"kind", "video"}}, {{"url", image}}}));
    ASSERT_TRUE(output.has_value()) << output.error().message;
    EXPECT_EQ(output->at("savedPaths"), (nlohmann::json {(m_root / "work/shoe.mp4").string(), (m_root / "work/shoe_1.png").string()}));
    // 10 is the value the input was filled with, so the original picture must still be there.
    EXPECT_EQ(core::image::to_pixels(core::image::decode_file(input).value()).value().front(), 10);
}

TEST_F(MaterializeTest, conversion_is_reused_for_the_same_remote_task_only)
{
    auto const url = publish_image("once.png", 8, 8);
    auto const task = add_task("cloud.main_image", {{"output_dir", m_out.string()}});
    // The task is const and not reloaded, so the second call cannot learn of the first from it;
    // the finished conversion has to be found elsewhere by its remote id.
    auto const first = materialize(task, reply({{{"url", url}}}, "ct-a"));
    auto const again = materialize(task, reply({{{"url", url}}}, "ct-a"));
    ASSERT_TRUE(first.has_value() && again.has_value());
    EXPECT_EQ(*first, *again);
    EXPECT_EQ(requests_to("/files/once.png").size(), 1u);

    // A new remote id means a new result even at the same URL, so the file is fetched again and
    // saved under another name.
    auto const retried = materialize(task, reply({{{"url", url}}}, "ct-b"));
    ASSERT_TRUE(retried.has_value());
    EXPECT_EQ(requests_to("/files/once.png").size(), 2u);
    EXPECT_NE(retried->at("primaryPath"), first->at("primaryPath"));
}

TEST_F(MaterializeTest, failures_keep_the_output_and_hide_the_signed_query)
{
    auto const good = publish_image("good.png", 8, 8);
    auto const task = add_task("cloud.main_image", {{"output_dir", m_out.string()}, {"custom_base_name", "x"}});
    m_cloud.script({{"method", "GET"}, {"path", "/files/gone.png"}, {"status", 404}, {"times", 0}});
    // The order matters: the good image comes first, so it is already saved when the second
    // download fails, and it must remain on disk.
    auto const output = materialize(task, reply({{{"url", good}}, {{"url", "{origin}/files/gone.png?signature=secret"}}}));
    ASSERT_FALSE(output.has_value());
    EXPECT_TRUE(output.error().message.starts_with(
        fmt::format("cloud artifact download failed for task {} url {}: ", task.id, m_cloud.url("/files/gone.png"))))
        << output.error().message;
    // The query can carry a signature, so the error may name the address only up to the question
    // mark.
    EXPECT_EQ(output.error().message.find("secret"), std::string::npos);
    EXPECT_TRUE(fs::exists(m_out / "x.png"));
}

TEST_F(MaterializeTest, without_output_folder_records_remote_addresses_and_unknown_products_fail)
{
    auto const url = publish_image("remote.png", 8, 8);
    // The input has neither an output folder nor a source path, so the reply's URL is recorded and
    // nothing is fetched.
    auto const remote = materialize(add_task("cloud.main_image", nlohmann::json::object()), reply({{{"url", url}}}));
    ASSERT_TRUE(remote.has_value());
    EXPECT_EQ(remote->at("assets")[0]["url"], m_cloud.url("/files/remote.png"));
    EXPECT_TRUE(requests_to("/files/remote.png").empty());

    // An unknown product is an error even when, as here, there would be no file to save.
    auto const unknown = materialize(add_task("cloud.unknown", nlohmann::json::object()), reply({{{"url", url}}}));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message, "product not found: cloud.unknown");
}

} // namespace
} // namespace velmora::testing::executor
