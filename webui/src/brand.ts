export const PRODUCT_NAME = 'ZELQUOR'
