// Files and folders on the desktop, and the media tools on a product's files.
import type { CommandCall } from '../commandCall'
import type { BuildVideoFrameStripPngResult, PrepareBrushEditSquareAssetsResult } from '../types'

export function pathsCommands({ deps, withPayload, done }: CommandCall) {
  const saveBinaryFile = (filePath: string, bytes: number[]) => done(withPayload('save_binary_file', { filePath, bytes }))
  return {
    openDirectory: (directoryPath: string) => done(withPayload('open_directory', { directoryPath })),
    revealPathInFileManager: (filePath: string) => done(withPayload('reveal_path_in_file_manager', { filePath })),
    saveBinaryFile,
    saveTextFile(filePath: string, text: string): Promise<void> {
      return saveBinaryFile(filePath, Array.from(new TextEncoder().encode(text)))
    },
    // With `insideFolder` the backend removes the file only when it lies strictly inside that folder.
    removeFileIfExists: (filePath: string, insideFolder?: string) =>
      done(withPayload('remove_file_if_exists', insideFolder === undefined ? { filePath } : { filePath, insideFolder })),
    resolveIncrementalFilePath: (desiredPath: string) => withPayload<string>('resolve_incremental_file_path', { desiredPath }),
    async openExternalUrl(url: string): Promise<void> {
      const trimmed = url.trim()
      if (!trimmed) throw new Error(deps.translate('system.openExternalUrl.emptyUrl'))
      if (deps.insideShell()) {
        await withPayload('open_external_url', { url: trimmed })
        return
      }
      if (!deps.openWindow(trimmed, '_blank', 'noopener,noreferrer')) {
        throw new Error(deps.translate('system.openExternalUrl.cannotOpenBrowser'))
      }
    },

    // Media tools.
    cropImageFile: (a: { sourcePath: string; outputPath: string; x: number; y: number; width: number; height: number }) =>
      done(withPayload('crop_image_file', { ...a })),
    mergeImageFilesVertical: async (sourcePaths: string[], outputPath: string, targetWidth?: number) => {
      const written = await withPayload<string | null>('merge_image_files_vertical', { sourcePaths, outputPath, targetWidth })
      return written ? written : outputPath
    },
    splitVideoInto15sSegments: (sourcePath: string, outputDir: string, segmentNameTemplate: string) =>
      withPayload<{ path: string; index: number; startSec: number; endSec: number }[]>(
        'split_video_into_15s_segments',
        { sourcePath, outputDir, segmentNameTemplate },
      ),
    buildVideoFrameStripPng: async (sourceVideoPath: string, outputDirRaw: string): Promise<BuildVideoFrameStripPngResult> => {
      const reply = await withPayload<BuildVideoFrameStripPngResult>('build_video_frame_strip_png', {
        sourceVideoPath,
        outputDirRaw,
      })
      return {
        compositeAbsolutePath: reply.compositeAbsolutePath,
        durationSec: reply.durationSec,
        cellWidth: reply.cellWidth,
        cellHeight: reply.cellHeight,
        gridCols: reply.gridCols,
      }
    },
    extractAssetLibraryVideoPoster: (videoPath: string) =>
      withPayload<string>('extract_asset_library_video_poster', { videoPath }),
    prepareBrushEditSquareAssets: (sourceImagePath: string, maskPath: string, outputDir: string) =>
      withPayload<PrepareBrushEditSquareAssetsResult>('prepare_brush_edit_square_assets', {
        sourceImagePath,
        maskPath,
        outputDir,
      }),
  }
}
