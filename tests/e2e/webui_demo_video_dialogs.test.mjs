// The demo as scripts/run.sh starts it offers every video dialog of the
// workspace: each one runs once, through its flow where it has one, and its
// result, a clip made by the demo service, takes its placeholder's place on
// the canvas. The main image video lists the demo's shots.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { basename, join } from 'node:path'
import { promisify } from 'node:util'
import { after, before, test } from 'node:test'
import { closeDemoSeller, followToCanvas, openDemoSeller, taskIdsOf } from './demo_app.mjs'
import { chooseInPage, openProductWorkspace, singlePictureDocument, snap } from './served_session.mjs'
import { until } from './until.mjs'

let opened
let page
let product
let folder

before(async () => {
  opened = await openDemoSeller({
    prefix: 'velmora-demo-videos-',
    // 4 s with sound, short side 480: inside every dialog's limits. Run apart
    // from the event loop, so that idle connections to the app close as they should.
    prepare: (into) =>
      promisify(execFile)('ffmpeg', [
        ...['-v', 'error', '-nostdin', '-f', 'lavfi', '-i', 'testsrc=size=854x480:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=44100'],
        ...['-t', '4', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-g', '25', '-c:a', 'aac', '-shortest', join(into, 'clip.mp4')],
      ]),
  })
  ;({ page, product, folder } = opened)
})

after(() => closeDemoSeller(opened ?? {}))

const demoTasks = () => opened.demo.call('list_tasks', undefined, {})

// Picks the demo clip in the dialog's video field through the in-page chooser.
async function chooseClip(dialog) {
  await dialog.getByRole('button', { name: 'Select video file' }).click()
  await page.getByRole('menuitem', { name: 'Choose from local files' }).click()
  await chooseInPage(page, { folder, names: ['clip.mp4'] })
  await dialog.locator('.local-video-name', { hasText: 'clip.mp4' }).waitFor()
}

// Opens `entry` of the toolbar's video menu on the product picture, drives
// its dialog with `use` until `notice`, then follows the new task of
// `productType` to the clip that replaces its placeholder.
async function runDialog({ entry, title = entry, productType, notice }, use) {
  await openProductWorkspace(page, opened.demo, product.id, singlePictureDocument(product.baseImagePath, { x: 200, y: 160 }))
  const earlier = await taskIdsOf(opened.demo)
  await page.getByRole('button', { name: '+ Videos', exact: true }).hover()
  await page.getByRole('menuitem', { name: entry, exact: true }).click()
  const dialog = page.getByRole('dialog', { name: title })
  await dialog.waitFor()
  await use(dialog)
  // A flow waits for its first task first: on a loaded machine, minutes.
  await page.getByText(notice).waitFor({ timeout: 300000 })
  await dialog.waitFor({ state: 'detached' })
  const created = await until(`the ${entry} task`, async () => {
    return (await demoTasks()).find((task) => !earlier.has(task.id) && task.productType === productType)
  })
  const { done, result } = await followToCanvas(opened, created, entry)
  assert.equal(result.mediaType, 'video')
  assert.equal(readFileSync(done.output.primaryPath).subarray(4, 8).toString('ascii'), 'ftyp', done.output.primaryPath)
  return done
}

const start = (dialog) => dialog.getByRole('button', { name: /^Start generation/, disabled: false }).click()

test('the main image video lists the demo shots and ends with its clip', async () => {
  const done = await runDialog(
    { entry: 'Main image video', title: 'Main product video generation', productType: 'cloud.product_image_video', notice: 'Main video generation task created.' },
    async (dialog) => {
      const candidates = dialog.locator('.feature-dialog-candidate')
      await candidates.nth(5).waitFor()
      assert.deepEqual(await candidates.allTextContents(), [
        'Opening hook',
        'Product overview',
        'Detail close-up',
        'In use',
        'Selling point demo',
        'Call to action',
      ])
      await candidates.filter({ hasText: 'Detail close-up' }).locator('input').check()
      await candidates.filter({ hasText: 'Opening hook' }).locator('input').check()
      await dialog.getByRole('button', { name: 'Generate prompt' }).click()
      await page.getByText('Video script prompt generated.').waitFor()
      await snap(page, 'demo-14-main-video')
      await start(dialog)
    },
  )
  assert.equal(done.input.composition_modules, JSON.stringify(['detail_closeup', 'opening_hook']))
})

test('spoken commerce ends with its clip', async () => {
  const done = await runDialog(
    { entry: 'Spoken commerce video', title: 'Spoken commerce video generation', productType: 'cloud.spoken_commerce_video', notice: 'Spoken commerce video task created.' },
    async (dialog) => {
      await dialog.getByRole('combobox', { name: /^Host gender/ }).selectOption('male')
      await start(dialog)
    },
  )
  assert.equal(done.input.model_gender, 'male')
})

test('the subject replace of a chosen video ends with its clip', async () => {
  const done = await runDialog(
    { entry: 'Video subject replace', productType: 'cloud.video_product_replace', notice: 'Video subject replace task created.' },
    async (dialog) => {
      await chooseClip(dialog)
      await dialog.getByRole('textbox', { name: /^Product to replace/ }).fill('Old cup')
      await start(dialog)
    },
  )
  assert.deepEqual([done.input.image, done.input.replaced_product, done.input.reference_image], [join(folder, 'clip.mp4'), 'Old cup', product.baseImagePath])
})

test('the viral replica runs its storyboard, then its video, to a clip', async () => {
  const done = await runDialog(
    { entry: 'Viral video replica', productType: 'cloud.storyboard_to_video', notice: 'Storyboard complete. Viral video replica task created.' },
    async (dialog) => {
      await chooseClip(dialog)
      await dialog.getByRole('button', { name: 'Generate prompt', exact: true }).click()
      const script = dialog.getByPlaceholder('Click Generate prompt above first')
      await until('the storyboard script', async () => (await script.inputValue()).startsWith('viral replica storyboard'))
      await snap(page, 'demo-14-viral-replica')
      await start(dialog)
    },
  )
  const [storyboard] = (await demoTasks()).filter((task) => task.productType === 'cloud.video_script_storyboard')
  assert.equal(done.input.image, storyboard.output.primaryPath)
})

test('the precise replace runs its analysis, then the precise step, to a clip', async () => {
  const done = await runDialog(
    { entry: 'Precise video product replace', productType: 'cloud.video_product_replace_precise_analysis', notice: 'Video analysis complete. Starting precise product replace.' },
    async (dialog) => {
      await chooseClip(dialog)
      await dialog.getByRole('textbox', { name: 'Replace subject name' }).fill('Old cup')
      await start(dialog)
    },
  )
  const [pre] = (await demoTasks()).filter((task) => task.productType === 'cloud.video_product_replace_pre_analysis')
  assert.equal(pre.status, 'success')
  assert.deepEqual([done.input.__pipeline_pre_task_id, done.input.image], [pre.id, pre.output.primaryPath])
  assert.equal(basename(done.input.source_reference_video_path), 'clip.mp4')
})
