/* SPDX-License-Identifier: GPL-2.0-only */
/* Every register model the emulated I2C adapters know: one line each. */
I2CEMU_MODEL(sm5705_fuel_gauge)
I2CEMU_MODEL(sm5705_charger)
