#pragma once
// The user's options: one getter and one setter per option value of the
// options key. There is no options object in memory: every getter reads the
// store and returns the default for an absent value, so the store is the one
// source of truth and a value set anywhere is seen by every later read.
// Numbers and flags are kept as decimal text. Setters return false when the
// value could not be written.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "settings/flickrauth.h"

// "Software\Vornik Applications\Ombrix\OptionsSetting" below the current user.
QString GetOptionsKeyPath();

// The distance unit and latitude/longitude format the display code reads
// instead of the store. Both getters and setters of these two options
// refresh them, so reading the units at start-up sets them; nothing has to
// be written back at exit (that would undo a change made in Options).
extern int g_DistanceUnit;
extern int g_LatLongUnit;

// The log criteria of one logger log mode.
struct DataLogOption_S {
  bool periodChecked = false;
  bool distanceChecked = false;
  bool speedChecked = false;
  int reserved1 = 0;
  int period = 0;  // seconds
  int reserved2 = 0;
  int distance = 0;  // metres
  int reserved3 = 0;
  int speed = 0;  // km/h
};

using DataLogOptionArray = QList<DataLogOption_S>;
using FlickrAuthList = QList<CFlickrAuth_C>;

// Workspace folder; default empty.
QString GetWorkspaceLocation();
bool SetWorkspaceLocation(const QString& path);

// 0 kilometres, 1 miles, 2 nautical miles; default 0.
int GetDistanceUnit();
bool SetDistanceUnit(int unit);

// 0 degrees, minutes and seconds, other values decimal degrees; default 0.
int GetLatLongUnit();
bool SetLatLongUnit(int unit);

// Standard names of Windows time zones; an absent or empty value gives the
// system's own (SystemStdTimeZoneName).
QString GetDispTimeZone();
bool SetDispTimeZone(const QString& name);
QString GetPhotoTimeZone();
bool SetPhotoTimeZone(const QString& name);

// Minutes; default 120.
int GetMaxDiffPhotoTime();
bool SetMaxDiffPhotoTime(int minutes);

// Pixels; default 240.
int GetMaxKMZPhotoSize();
bool SetMaxKMZPhotoSize(int pixels);

// Default true.
bool GetGPSAutoScan();
bool SetGPSAutoScan(bool scan);

// Default 2.
int GetGPSComPort();
bool SetGPSComPort(int port);

// Written only.
bool SetGPSBaudRate(int baud);

// 0 to 3; default 0.
int GetGPSLogMode();
bool SetGPSLogMode(int mode);

// A Windows language id; 0 = not chosen (default).
uint16_t GetDisplayLanguage();
bool SetDisplayLanguage(uint16_t langId);

// Default false.
bool GetUseChinaGoogleMap();
bool SetUseChinaGoogleMap(bool use);

// The web map's tile service: the address template of a tile ("{z}",
// "{x}", "{y}" and "{s}" filled in) and the Referer its requests carry;
// empty when not set (the map then uses its defaults). An address that is
// not an http or https one with a host is refused (false, nothing stored).
QString GetTileUrl();
bool SetTileUrl(const QString& address);
// The one rule for tile addresses, a template or a filled-in tile: http or
// https (any case) with a host. Anything else (a local file, another
// scheme) is never fetched.
bool IsTileUrlAcceptable(const QString& address);
QString GetTileReferer();
bool SetTileReferer(const QString& referer);

// Default false; nothing writes it.
bool GetPreloadDestFile();

// Minutes; default 60.
int GetSeparateTrackMinute();
bool SetSeparateTrackMinute(int minutes);

// Metres; default 50.
int GetGroupPhotoDistance();
bool SetGroupPhotoDistance(int metres);

// The criteria of the log modes 0 to 3, from the subkeys of "GPSLogOptions";
// a mode without its subkey keeps its default row.
DataLogOptionArray GetGPSLogOptions();
// Writes the first four records; false for fewer than four.
bool SetGPSLogOptions(const DataLogOptionArray& options);

// The authorised Flickr accounts in list order, and the active account's
// user name (the first account's when none is stored).
FlickrAuthList GetFlickrAccounts(QString& activeName);
// Replaces every stored account, all at once.
bool SetFlickrAccounts(const FlickrAuthList& accounts, const QString& activeName);

// The five default place-mark categories: the stored ones when all five
// are stored, else "Venues", "Restaurants", "Hotels", "Transportation",
// "Others" in the interface language.
QStringList GetDefaultCategories();

// The standard name of the system's time zone, as Windows names it (for
// instance "W. Europe Standard Time"); "UTC" when it cannot be told.
QString SystemStdTimeZoneName();
