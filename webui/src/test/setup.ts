// Components under test render with the shared translation instance loaded.
import { i18nReady } from '../shared/i18n/instance'

await i18nReady
