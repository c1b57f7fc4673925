export const productName = 'ZELQUOR'
