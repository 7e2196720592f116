// The module's packages are linked in whole; the exported entry points live in plugin/.
