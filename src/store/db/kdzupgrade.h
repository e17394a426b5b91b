// Upgrades of object database files written by earlier versions (schema 9,
// 10 and 11) to the current schema 12, in place, with plain SQL inside the
// transaction of the open.
#pragma once

class sqlDB_C;

// Runs the steps from version (a stored 0 counts as 9) up to 12; false for a
// version below 9 or when a step fails.
bool UpgradeDB(int version, sqlDB_C* db);
// Property tables, orders and map sizes.
bool UpgradeTo10(sqlDB_C* db);
// Control point names, real coordinates of place marks, pixel positions of
// track points, global maps and map corners.
bool UpgradeTo11(sqlDB_C* db);
// New track tables (their old rows are discarded and their counts reset),
// VP, GPS-log, style and style-link tables, altitude, category flags and
// style, tag descriptions.
bool UpgradeTo12(sqlDB_C* db);
