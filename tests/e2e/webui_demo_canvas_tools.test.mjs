// The demo as scripts/run.sh starts it offers every image tool of the
// workspace canvas: each one runs once on the selected picture, and its
// result, a picture made by the demo service, takes its placeholder's place
// on the canvas.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { basename, join } from 'node:path'
import { after, before, test } from 'node:test'
import { closeDemoSeller, followToCanvas, openDemoSeller, taskIdsOf } from './demo_app.mjs'
import { pngSize } from './image_size.mjs'
import { runTool as runProgram } from './run_tool.mjs'
import { chooseInPage, openProductWorkspace, snap } from './served_session.mjs'
import { until } from './until.mjs'

let opened
let page
let product
let folder

before(async () => {
  opened = await openDemoSeller({
    prefix: 'velmora-demo-tools-',
    prepare: async (into) => {
      await runProgram('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=blue:s=200x200', '-frames:v', '1', join(into, 'lid.png')])
    },
  })
  ;({ page, product, folder } = opened)
})

after(() => closeDemoSeller(opened ?? {}))

const centreOf = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 })

// The product picture alone, at 60 % with room above it for the tool bar.
async function openWithPicture() {
  const item = { assetPath: product.baseImagePath, assetName: basename(product.baseImagePath), mediaType: 'image', x: 200, y: 150, scaleX: 0.6, scaleY: 0.6 }
  await openProductWorkspace(page, opened.demo, product.id, { zoomScale: 1, viewOffsetX: 0, viewOffsetY: 0, items: [item] })
}

// Selects the picture once it takes clicks; its frame on the page.
async function selectPicture() {
  const canvas = await page.getByTestId('workspace-canvas').boundingBox()
  const toolbar = page.getByRole('toolbar', { name: 'Image tools' })
  await until('the picture selected', async () => {
    await page.mouse.click(canvas.x + 390, canvas.y + 300)
    return toolbar.isVisible()
  }, 20)
  const tl = centreOf(await page.locator('.workspace-handle-tl').boundingBox())
  const br = centreOf(await page.locator('.workspace-handle-br').boundingBox())
  return { toolbar, frame: { x: tl.x, y: tl.y, width: br.x - tl.x, height: br.y - tl.y } }
}

// One stroke across the upper part of the picture with the brush.
async function paintStroke(frame) {
  await page.getByRole('button', { name: 'Brush', exact: true }).click()
  await page.getByTestId('workspace-brush-layer').waitFor()
  const y = frame.y + frame.height * 0.25
  await page.mouse.move(frame.x + frame.width * 0.2, y)
  await page.mouse.down()
  await page.mouse.move(frame.x + frame.width * 0.6, y, { steps: 12 })
  await page.mouse.up()
  return page.getByRole('toolbar', { name: 'Brush actions' })
}

// Runs the tool `feature` as `use` drives it on the selected picture, then
// follows its one task to the result that replaces the placeholder.
async function runTool(feature, productType, use) {
  await openWithPicture()
  const earlier = await taskIdsOf(opened.demo)
  await use(await selectPicture())
  await page.getByText(`${feature} task created.`).waitFor()
  const created = await until(`the ${feature} task`, async () => {
    return (await opened.demo.call('list_tasks', undefined, {})).find((task) => !earlier.has(task.id))
  })
  assert.equal(created.productType, productType)
  const { done, result } = await followToCanvas(opened, created, feature)
  assert.equal(result.mediaType, 'image')
  assert.ok(pngSize(readFileSync(done.output.primaryPath)).width > 0, done.output.primaryPath)
  return done
}

const confirm = (toolbar) => toolbar.getByRole('button', { name: /^Confirm/ }).click()

test('remove background, enhance, angle adjust and translate each end with a picture on the canvas', async () => {
  const removed = await runTool('Remove background', 'cloud.ecom_remove_background', async ({ toolbar }) => {
    await toolbar.getByRole('button', { name: 'Remove background' }).click()
    const feature = page.getByRole('toolbar', { name: 'Remove background' })
    assert.equal(await feature.getByRole('combobox').inputValue(), 'doubao-seedream-5.0-lite')
    await feature.getByRole('textbox', { name: 'Keep subject (optional)' }).fill('the mug')
    await snap(page, 'demo-12-remove-background')
    await confirm(feature)
  })
  assert.equal(removed.input.preserve_subject, 'the mug')

  await runTool('Image enhance', 'cloud.product_image_enhance', async ({ toolbar }) => {
    await toolbar.getByRole('button', { name: 'Image enhance' }).click()
    await confirm(page.getByRole('toolbar', { name: 'Image enhance' }))
  })

  const turned = await runTool('Angle adjust', 'cloud.ecom_image_angle_adjust', async ({ toolbar }) => {
    await toolbar.getByRole('button', { name: 'Angle adjust' }).click()
    const feature = page.getByRole('toolbar', { name: 'Angle adjust' })
    const angle = feature.getByRole('combobox', { name: 'Select target angle.' })
    // The demo's angles, labelled in the page's language.
    assert.deepEqual(await angle.locator('option').allTextContents(), ['Front', 'Front left 45°', 'Front right 45°', 'Side', 'Back', 'Top-down'])
    await angle.selectOption('side')
    await confirm(feature)
  })
  assert.equal(turned.input.angle_preset, 'side')

  const translated = await runTool('Image translate', 'cloud.image_translate', async ({ toolbar }) => {
    await toolbar.getByRole('button', { name: 'Image translate' }).click()
    const feature = page.getByRole('toolbar', { name: 'Image translate' })
    await feature.getByRole('combobox', { name: 'Target language' }).selectOption('ja')
    await confirm(feature)
  })
  assert.deepEqual([translated.input.source_lang, translated.input.target_lang, translated.input.ignore_product], ['zh', 'ja', true])
})

test('text edit reads the lines through the demo OCR and free edit takes a prompt, each to a picture on the canvas', async () => {
  const edited = await runTool('Text edit', 'cloud.image_text_edit', async ({ toolbar }) => {
    await toolbar.getByRole('button', { name: 'Text edit' }).click()
    const panel = page.getByTestId('text-edit-panel')
    const lines = panel.locator('textarea')
    await until('the recognised lines', async () => (await lines.count()) === 2)
    assert.deepEqual(await lines.evaluateAll((areas) => areas.map((area) => area.value)), ['Insulated mug', '500 ml'])
    await lines.nth(1).fill('750 ml')
    await panel.getByRole('button', { name: /^Apply changes/ }).click()
  })
  assert.deepEqual(edited.input.text_edit_ocr_edits.map((edit) => [edit.from, edit.to]), [['500 ml', '750 ml']])

  const free = await runTool('Free edit', 'cloud.image_free_edit', async ({ toolbar }) => {
    await toolbar.getByRole('button', { name: 'Free edit' }).click()
    const bar = page.getByTestId('free-edit-bar')
    await bar.getByRole('textbox', { name: 'Edit prompt' }).click()
    await page.keyboard.type('Warmer light')
    await bar.getByRole('button', { name: /^Apply changes/, disabled: false }).click()
  })
  assert.equal(free.input.prompt, 'Warmer light')
})

test('the brush erases and replaces a painted area, each to a picture on the canvas', async () => {
  const erased = await runTool('Content erase', 'cloud.content_erase', async ({ frame }) => {
    const actions = await paintStroke(frame)
    await actions.getByRole('button', { name: 'Content erase' }).click()
    await confirm(actions)
  })
  assert.equal(erased.input.source_image, product.baseImagePath)

  const replaced = await runTool('Content replace', 'cloud.content_replace', async ({ frame }) => {
    const actions = await paintStroke(frame)
    await actions.getByRole('button', { name: 'Content replace' }).click()
    await actions.getByRole('button', { name: 'Replace image' }).click()
    await chooseInPage(page, { folder, names: ['lid.png'] })
    await actions.getByRole('button', { name: 'Replace image selected' }).waitFor()
    await actions.getByRole('textbox', { name: 'Extra prompt (optional)' }).fill('a blue lid')
    await snap(page, 'demo-12-content-replace')
    await confirm(actions)
  })
  assert.deepEqual([replaced.input.replacement_image, replaced.input.extra_prompt], [join(folder, 'lid.png'), 'a blue lid'])
})
