// The workspace page's header on the served app: back to the library, the
// name edited in place, the selling points dialog and its limit, a picture
// made the base image from the canvas menu, every toolbar entry and the
// inspiration gallery with its same-style task.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { pngSize } from './image_size.mjs'
import { runTool } from './run_tool.mjs'
import { closeAll, openCloudUser, openProductWorkspace, snap } from './served_session.mjs'
import { until } from './until.mjs'

let opened
let page
let product
let picture

const canvas = () => page.getByTestId('workspace-canvas')
const stored = () => opened.app.call('get_library_product', { id: product.id })

before(async () => {
  opened = await openCloudUser({ prefix: 'velmora-workspace-page-' })
  page = opened.session.page
  const base = join(opened.folder, 'base.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=white:s=64x64', '-frames:v', '1', base])
  product = await opened.app.call('create_product_with_base_image', { name: 'Beach mug', sellingPoints: '轻便；透气', imagePath: base })
  picture = join(product.productDirPath, 'mug.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=red:s=200x200', '-frames:v', '1', '-y', picture])
  await openProductWorkspace(page, opened.app, product.id, {
    zoomScale: 1,
    viewOffsetX: 0,
    viewOffsetY: 0,
    items: [{ assetPath: picture, assetName: 'mug.png', mediaType: 'image', x: 100, y: 160, scaleX: 1, scaleY: 1 }],
  })
})

after(async () => {
  await closeAll(opened)
})

test('the name is edited in place and stored', async () => {
  await page.locator('.workspace-header').getByRole('button', { name: 'Beach mug' }).click()
  const field = page.getByRole('textbox', { name: 'Click to edit product name' })
  await field.fill('Sea mug')
  await field.press('Enter')
  await page.getByText('Product name updated.').waitFor()
  await page.locator('.workspace-header').getByRole('button', { name: 'Sea mug' }).waitFor()
  assert.equal((await stored()).name, 'Sea mug')
})

test('selling points: 201 joined characters are refused, a shorter list is stored', async () => {
  // The notice above lies over the header and stays while the pointer rests on it.
  await page.mouse.move(700, 600)
  await until('earlier notices to go', async () => (await page.locator('[data-sonner-toast]').count()) === 0)
  await page.getByRole('button', { name: '轻便；透气' }).click()
  const dialog = page.getByRole('dialog', { name: 'Edit selling points' })
  await dialog.getByRole('textbox', { name: 'Selling point 2' }).fill('x'.repeat(198))
  await dialog.getByRole('button', { name: 'Save' }).click()
  await page.getByText('Combined selling points cannot exceed 200 characters.').waitFor()
  assert.equal((await stored()).sellingPoints, '轻便；透气')
  await dialog.getByRole('textbox', { name: 'Selling point 2' }).fill('防水')
  await dialog.getByRole('button', { name: 'Add one' }).click()
  await dialog.getByRole('textbox', { name: 'Selling point 3' }).fill(' 耐摔 ')
  await dialog.getByRole('button', { name: 'Save' }).click()
  await dialog.waitFor({ state: 'detached' })
  assert.equal((await stored()).sellingPoints, '轻便；防水；耐摔')
  await page.getByRole('button', { name: '轻便；防水；耐摔' }).waitFor()
})

test('a picture of the canvas becomes the base image', async () => {
  const before = (await stored()).updatedAt
  const box = await canvas().boundingBox()
  await page.mouse.click(box.x + 200, box.y + 260)
  await page.mouse.click(box.x + 200, box.y + 260, { button: 'right' })
  await page.getByRole('menuitem', { name: 'Set as base image' }).click()
  await page.getByText('New base image set.').waitFor()
  const after = await until('the new base image', async () => {
    const current = await stored()
    return current.updatedAt !== before && current
  })
  assert.deepEqual(pngSize(readFileSync(after.baseImagePath)), { width: 200, height: 200 })
  await canvas().and(page.locator('[data-loaded="true"]')).waitFor()
})

test('every toolbar entry opens its dialog', async () => {
  const entries = [
    ['+ Images', 'Main product image', 'Main image generation'],
    ['+ Images', 'Selling point image', 'Selling point conversion'],
    ['+ Images', 'Detail image', 'Detail image generation'],
    ['+ Images', 'Amazon A+ image', 'Amazon A+ generation'],
    ['+ Images', 'Model display image', 'Model display generation'],
    ['+ Images', 'Scene image', 'Scene image generation'],
    ['+ Videos', 'Main image video', 'Main product video generation'],
    ['+ Videos', 'Spoken commerce video', 'Spoken commerce video generation'],
    ['+ Videos', 'Viral video replica', 'Viral video replica'],
    ['+ Videos', 'Video subject replace', 'Video subject replace'],
    ['+ Videos', 'Precise video product replace', 'Precise video product replace'],
    ['+ Marketing', 'Content platform asset', 'Content platform assets'],
    ['+ Marketing', 'Ad platform asset', 'Ad platform assets'],
  ]
  for (const [menu, entry, title] of entries) {
    await page.getByRole('button', { name: menu, exact: true }).hover()
    await page.getByRole('menuitem', { name: entry, exact: true }).click()
    const dialog = page.getByRole('dialog', { name: title })
    await dialog.waitFor()
    await page.keyboard.press('Escape')
    await dialog.waitFor({ state: 'detached' })
  }
})

test('"Find inspiration" shows the gallery, whose same-style task lands on this canvas', async () => {
  // The task stays running, so its placeholder stays on the canvas.
  await opened.cloud.control('PUT', 'tasks/plans', { '*': { statuses: ['queued', 'running'] } })
  await page.locator('.workspace-header').getByRole('button', { name: 'Find inspiration' }).click()
  const gallery = page.getByRole('dialog', { name: 'Find inspiration' })
  const card = gallery.locator('.inspiration-card').filter({ has: page.getByRole('button', { name: 'Same style', disabled: false }) }).first()
  await card.waitFor()
  await snap(page, 'en-14-find-inspiration')
  await card.getByRole('button', { name: 'Same style' }).click()
  await page.getByRole('dialog').getByRole('button', { name: 'Create task' }).click()
  await gallery.waitFor({ state: 'detached' })
  const [task] = await until('the same-style task', async () => {
    const found = (await opened.app.call('list_tasks', undefined, {})).filter((entry) => /same_style/.test(entry.productType))
    return found.length > 0 && found
  })
  assert.equal(task.input.output_dir, product.productDirPath)
  assert.equal(task.input.image, (await stored()).baseImagePath)
  await until('its placeholder', async () => (await page.locator('.workspace-generating-frame').count()) === 1)
})

test('a same-style task that fails leaves a failed placeholder beside the running one', async () => {
  const [running] = (await opened.app.call('list_tasks', undefined, {})).filter((entry) => /same_style/.test(entry.productType))
  await opened.cloud.control('PUT', 'tasks/plans', {
    [running.id]: { statuses: ['queued', 'running'] },
    '*': { statuses: ['queued', 'failed'], errorMessage: 'The reference could not be read.' },
  })
  await page.locator('.workspace-header').getByRole('button', { name: 'Find inspiration' }).click()
  const gallery = page.getByRole('dialog', { name: 'Find inspiration' })
  const card = gallery.locator('.inspiration-card').filter({ has: page.getByRole('button', { name: 'Same style', disabled: false }) }).first()
  await card.getByRole('button', { name: 'Same style' }).click()
  await page.getByRole('dialog').getByRole('button', { name: 'Create task' }).click()
  await gallery.waitFor({ state: 'detached' })
  await page.locator('.workspace-generating-frame.is-failed').waitFor()
  assert.equal(await page.locator('.workspace-generating-frame').count(), 2)
  await until('earlier notices to go', async () => (await page.locator('[data-sonner-toast]').count()) === 0)
  await snap(page, 'en-14-workspace-page')
})

test('back returns to the product library', async () => {
  await page.getByRole('button', { name: 'Back to home' }).click()
  await canvas().waitFor({ state: 'detached' })
  await page.locator(`.library-card[data-product-id="${product.id}"]`).waitFor()
})

test('the page in Chinese keeps its items and placeholders', async () => {
  await page.getByRole('combobox', { name: 'Language' }).click()
  await page.getByRole('option', { name: '简体中文' }).click()
  const document = JSON.parse(await opened.app.call('get_product_workspace_snapshot', { productId: product.id }))
  await openProductWorkspace(page, opened.app, product.id, document)
  await page.locator('.workspace-generating-frame.is-failed').waitFor()
  assert.equal(await page.locator('.workspace-generating-frame').count(), 2)
  await page.locator('.workspace-header').getByRole('button', { name: '找灵感' }).waitFor()
  await until('earlier notices to go', async () => (await page.locator('[data-sonner-toast]').count()) === 0)
  await snap(page, 'zh-CN-14-workspace-page')
  // The five video dialogs, in the order of their menu.
  const names = ['main-video', 'spoken-video', 'viral-replica', 'subject-replace', 'precise-replace']
  for (const [index, name] of names.entries()) {
    await page.getByRole('button', { name: '+ 视频', exact: true }).hover()
    await page.getByRole('menuitem').nth(index).click()
    const dialog = page.getByRole('dialog')
    await dialog.waitFor()
    await snap(page, `zh-CN-14-${name}-empty`)
    await page.keyboard.press('Escape')
    await dialog.waitFor({ state: 'detached' })
  }
})
