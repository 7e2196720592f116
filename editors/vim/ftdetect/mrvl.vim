" morvel deployment scripts
autocmd BufNewFile,BufRead *.mrvl setfiletype mrvl
