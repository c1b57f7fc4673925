// The product scene dialog's state: the scene library, the selects, the
// prompt and the submission.
import { useCallback } from 'react'
import { useTranslation } from 'react-i18next'
import { ipc } from '../../../../shared/ipc'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { promptLanguageName } from '../kit/frameState'
import { sceneTask, texts } from './productScene'
import { errorMessageOf } from '../kit/submitSteps'
import { useLibraryPictureDialog, type LibraryPictureDialogProps } from '../kit/libraryPicture/useLibraryPictureDialog'

export interface ProductSceneDialogProps extends LibraryPictureDialogProps {
  productSceneDefinition: ProductDefinition | null
}

const sceneLibrary = { load: () => ipc.listSceneLibraryItems(), loadFailedKey: 'productWorkspace.shared.loadScenesFailed' }

export function useProductSceneDialog(p: ProductSceneDialogProps) {
  const { t, i18n } = useTranslation()
  const s = useLibraryPictureDialog(p, p.productSceneDefinition, sceneLibrary, sceneTask)
  const { picture, token, choice, requestPrompt } = s
  const canSubmit = s.ready && s.ratio !== ''
  const canGeneratePrompt = token !== '' && picture !== '' && choice.picture !== '' && !s.generatingPrompt

  const generatePrompt = useCallback(
    () =>
      requestPrompt({
        noChoiceKey: texts.noScene,
        call: () => ipc.generateProductScenePrompt(token, picture, choice.picture.trim(), promptLanguageName(i18n.language)),
        successKey: 'productWorkspace.featureDialog.scenePromptGenerated',
        failureText: (error) => errorMessageOf(error, t('productWorkspace.shared.promptGenFailed')),
      }),
    [requestPrompt, token, picture, choice.picture, i18n.language, t],
  )

  return { ...s, canSubmit, canGeneratePrompt, generatePrompt }
}
