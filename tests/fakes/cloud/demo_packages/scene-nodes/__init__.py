"""Scene nodes of the demo package: place a product photo in a scene."""


class SceneCompose:
    CATEGORY = "scene"
    RETURN_TYPES = ("IMAGE", "MASK")
    RETURN_NAMES = ("image", "mask")
    FUNCTION = "compose"

    @classmethod
    def INPUT_TYPES(cls):
        return {
            "required": {
                "image": ("IMAGE",),
                "engine": (["sdxl", "flux"],),
                "steps": ("INT", {"default": 20, "min": 1, "max": 100}),
            },
            "optional": {"model": ("MODEL",), "positive": ("CONDITIONING",), "upscale": ("BOOLEAN", {"default": False})},
        }

    def compose(self, image, engine, steps, model=None, positive=None, upscale=False):
        return (image, None)


NODE_CLASS_MAPPINGS = {"SceneCompose": SceneCompose}
NODE_DISPLAY_NAME_MAPPINGS = {"SceneCompose": "Scene compose"}
