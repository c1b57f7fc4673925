export {
  buildPipelineInputKeys,
  pickPreciseReferenceImages,
  readPipelineContext,
  type PipelineContext,
  type PipelineHandOver,
} from './pipelineInput'
export {
  createPreciseAnalysisTask,
  followPrecisePipelines,
  followPrePipelineTask,
  waitForTerminalTask,
  type FollowOptions,
  type PreciseTaskCreated,
} from './pipelineFollower'
export { usePrecisePipelineFollower } from './usePrecisePipelineFollower'
