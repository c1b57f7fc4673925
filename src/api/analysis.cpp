/*
 * Turns each analysis or prompt command into one cloud request. Every command takes the base URL
 * from the app state and the token and inputs from its payload, passes state.command_stop() along,
 * and writes the typed answer as ordered JSON. A failed request leaves through TRY before anything
 * is written, so the caller gets the cloud call's error unchanged. Two local helpers carry the
 * repeated shapes: plan varies the endpoint, prompt varies the request function.
 */
#include "api/analysis.h"

#include "app_state/app_state.h"
#include "infra/cloud_api/product_scene_prompt.h"

namespace velmora::api::analysis {

using core::AppResult;
using nlohmann::ordered_json;

namespace {

// Returns a view, so it must be used while the configuration text it points to is still in place;
// the callers here pass it straight into a request.
std::string_view base_url(app::AppState const& state) { return state.config().cloud_api_base_url; }

AppResult<ordered_json> plan(cloud::PlanEndpoint const& endpoint, app::AppState const& state, PlanMainImageTypesPayload const& payload)
{
    // The three planning commands send the same request record and differ only in the endpoint, so
    // a change here reaches all of them.
    return write_json(
        TRY(cloud::request_image_plan_async(endpoint, base_url(state), payload.access_token, payload.request, state.command_stop())));
}

} // namespace

AppResult<ordered_json> analyze_product_image(app::AppState const& state, AnalyzeProductImagePayload const& payload)
{
    // The payload has no request record, so its fields are passed one by one.
    return write_json(TRY(cloud::analyze_product_image_async(
        base_url(state), payload.access_token, payload.image_path, payload.generation_language, state.command_stop())));
}

AppResult<ordered_json> plan_main_image_types(app::AppState const& state, PlanMainImageTypesPayload const& payload)
{
    return plan(cloud::plan_endpoints::kMainImageTypes, state, payload);
}

AppResult<ordered_json> plan_detail_image_screens(app::AppState const& state, PlanMainImageTypesPayload const& payload)
{
    return plan(cloud::plan_endpoints::kDetailImageScreens, state, payload);
}

AppResult<ordered_json> plan_amazon_a_plus_modules(app::AppState const& state, PlanMainImageTypesPayload const& payload)
{
    return plan(cloud::plan_endpoints::kAmazonAPlusModules, state, payload);
}

AppResult<ordered_json> generate_product_set_prompts(app::AppState const& state, GenerateProductSetPromptsPayload const& payload)
{
    // Passes the same four arguments as the prompt template further down, written out here.
    return write_json(
        TRY(cloud::generate_product_set_prompts_async(base_url(state), payload.access_token, payload.request, state.command_stop())));
}

AppResult<ordered_json> generate_detail_screen_prompt(app::AppState const& state, GenerateDetailScreenPromptPayload const& payload)
{
    return write_json(
        TRY(cloud::generate_detail_screen_prompt_async(base_url(state), payload.access_token, payload.request, state.command_stop())));
}

AppResult<ordered_json> generate_product_scene_prompt(app::AppState const& state, GenerateProductScenePromptPayload const& payload)
{
    // Both images go as separate arguments of the same kind, base before scene; swapped, they
    // would still compile.
    return write_json(TRY(cloud::generate_product_scene_prompt_async(base_url(state), payload.access_token, payload.base_image_path,
        payload.scene_image_path, payload.prompt_language, state.command_stop())));
}

namespace {

// A prompt request made of the payload's request record.
template <auto Request, class Payload>
AppResult<ordered_json> prompt(app::AppState const& state, Payload const& payload)
{
    // Request is a function given as a template argument, so the call is fixed at compile time. A
    // payload fits if it has access_token and request members, and request has the type that
    // function takes; a wrong pairing does not compile.
    return write_json(TRY(Request(base_url(state), payload.access_token, payload.request, state.command_stop())));
}

} // namespace

AppResult<ordered_json> generate_ecom_model_display_prompt(app::AppState const& state, GenerateEcomModelDisplayPromptPayload const& payload)
{
    // Only the request function is named; the payload type is deduced from the argument. The five
    // commands below work the same way.
    return prompt<&cloud::generate_ecom_model_display_prompt_async>(state, payload);
}

AppResult<ordered_json> generate_selling_point_conversion_prompt(
    app::AppState const& state, GenerateSellingPointConversionPromptPayload const& payload)
{
    return prompt<&cloud::generate_selling_point_conversion_prompt_async>(state, payload);
}

AppResult<ordered_json> generate_main_product_video_script(app::AppState const& state, GenerateMainProductVideoScriptPayload const& payload)
{
    return prompt<&cloud::generate_main_product_video_script_async>(state, payload);
}

AppResult<ordered_json> generate_spoken_commerce_video_prompt(
    app::AppState const& state, GenerateSpokenCommerceVideoPromptPayload const& payload)
{
    return prompt<&cloud::generate_spoken_commerce_video_prompt_async>(state, payload);
}

AppResult<ordered_json> generate_viral_video_replica_storyboard_prompt(
    app::AppState const& state, GenerateViralVideoReplicaStoryboardPromptPayload const& payload)
{
    return prompt<&cloud::generate_viral_video_replica_storyboard_prompt_async>(state, payload);
}

AppResult<ordered_json> generate_video_product_replace_storyboard_script(
    app::AppState const& state, GenerateVideoProductReplaceStoryboardScriptPayload const& payload)
{
    return prompt<&cloud::generate_video_product_replace_storyboard_script_async>(state, payload);
}

} // namespace velmora::api::analysis
