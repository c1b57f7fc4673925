// The model display dialog's state: the model library, the display
// background, the selects, the prompt and the submission.
import { useCallback, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc } from '../../../../shared/ipc'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { promptLanguageName } from '../kit/frameState'
import { pickCheckedPicture, type LibraryPictureForm } from '../kit/libraryPicture/libraryPicture'
import { modelDisplayTask, modelDisplayTaskInput, texts } from './modelDisplay'
import { errorObjectMessageOf } from '../kit/submitSteps'
import { useLibraryPictureDialog, type LibraryPictureDialogProps } from '../kit/libraryPicture/useLibraryPictureDialog'

export interface ModelDisplayDialogProps extends LibraryPictureDialogProps {
  productModelDisplayDefinition: ProductDefinition | null
}

const modelLibrary = { load: () => ipc.listModelLibraryItems(), loadFailedKey: 'productWorkspace.shared.loadModelsFailed' }

export function useModelDisplayDialog(p: ModelDisplayDialogProps) {
  const { t, i18n } = useTranslation()
  // The display background's path; empty for none.
  const [background, setBackground] = useState('')
  const [pickingBackground, setPickingBackground] = useState(false)
  const clearBackground = useCallback(() => setBackground(''), [])
  const task = useMemo(
    () => ({ ...modelDisplayTask, inputOf: (form: LibraryPictureForm) => modelDisplayTaskInput(form, background) }),
    [background],
  )
  const s = useLibraryPictureDialog(p, p.productModelDisplayDefinition, modelLibrary, task, clearBackground)
  const { picture, token, choice, requestPrompt } = s
  const canGeneratePrompt = token !== '' && choice.picture !== '' && !s.generatingPrompt

  const pickBackground = useCallback(async () => {
    setPickingBackground(true)
    try {
      const path = await pickCheckedPicture()
      if (path === null) toast.warning(t('productWorkspace.shared.sceneBgLimit'))
      else if (path) setBackground(path)
    } catch (error) {
      toast.error(errorObjectMessageOf(error, t(texts.backgroundSelectFailed)))
    } finally {
      setPickingBackground(false)
    }
  }, [t])

  const generatePrompt = useCallback(
    () =>
      requestPrompt({
        noChoiceKey: 'productWorkspace.shared.selectModelRef',
        call: () =>
          ipc.generateEcomModelDisplayPrompt({
            accessToken: token,
            baseImagePath: picture,
            referenceImagePath: choice.picture,
            sceneImagePath: background || null,
            productName: p.product.name,
            sellingPoints: p.product.sellingPoints,
            promptLanguage: promptLanguageName(i18n.language),
          }),
        successKey: 'productWorkspace.shared.modelPromptGenerated',
        // Only an error object's message is shown; a backend's text is not.
        failureText: (error) => errorObjectMessageOf(error, t('productWorkspace.shared.promptGenFailed')),
      }),
    [requestPrompt, token, picture, choice.picture, background, p.product.name, p.product.sellingPoints, i18n.language, t],
  )

  return {
    ...s,
    canSubmit: s.ready,
    canGeneratePrompt,
    background,
    pickingBackground,
    pickBackground,
    clearBackground,
    generatePrompt,
  }
}
