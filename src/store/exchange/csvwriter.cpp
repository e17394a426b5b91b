/*
 * Walks the tracks in time order and turns each point that has a log record into one
 * comma-separated row. ReadExportPoint fills the same point record anew for every point, and the
 * text goes through an ExportBuf_S that BeginExport ties to a part file until WriteToFile commits
 * it.
 */
#include "store/exchange/csvwriter.h"

#include <cmath>

#include "store/exchange/trackexport.h"
#include "store/model/kdzmodel.h"
#include "utDM/unifile.h"

bool ExportCsv(ptrList_T<kdzLine_C>& lines, const char16_t* path) {
  if (lines.IsEmpty()) return false;
  SortLinesByTime(lines);
  ExportBuf_S buf;
  if (!BeginExport(buf, plat::Writer::kCsvExport, path, UNIFILE_UTF8)) return false;
  AppendAscii(buf, "INDEX,DATE,TIME,LATITUDE,N/S,LONGITUDE,E/W,ALTITUDE,SPEED\n");
  int row = 0;
  ExportPoint_S p;
  for (auto* n = lines.head; n; n = n->next) {
    for (auto* wp = FirstExportPoint(n->data); wp; wp = NextExportPoint(wp)) {
      ReadExportPoint(wp, p);
      if (!p.logged) continue;
      // Counted only for rows written, so the index has no gaps and runs on from one track to the
      // next.
      AppendDec(buf, ++row);
      buf.Append(u",", 1);
      // A time that has no calendar date leaves both fields empty.
      if (p.dated) {
        AppendDec(buf, p.year);
        buf.Append(u"/", 1);
        AppendDec(buf, p.month);
        buf.Append(u"/", 1);
        AppendDec(buf, p.day);
      }
      buf.Append(u",", 1);
      if (p.dated) {
        AppendDec(buf, p.hour);
        buf.Append(u":", 1);
        AppendDec(buf, p.minute);
        buf.Append(u":", 1);
        AppendDec(buf, p.second);
      }
      buf.Append(u",", 1);
      // The sign moves into the letter: -33.5 is written as 33.5 with S, and 0 counts as N or E.
      AppendFixed(buf, std::fabs(p.lat));
      AppendAscii(buf, p.lat >= 0 ? ",N," : ",S,");
      AppendFixed(buf, std::fabs(p.lon));
      AppendAscii(buf, p.lon >= 0 ? ",E," : ",W,");
      AppendFixed(buf, p.alt);
      buf.Append(u",", 1);
      AppendFixed(buf, p.speedKmh);
      buf.Append(u"\n", 1);
      buf.Drain();
    }
  }
  return buf.WriteToFile(path, UNIFILE_UTF8);
}
