// The C# host of the bindings' test: the calls and the lines of host.c,
// through bindings/csharp/Hovra.cs.
//
//   mono host.exe layouts | mono host.exe SOURCE OUTPUT MISSING

using System;
using System.Globalization;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;

static class Host {
    static readonly double[,] Positions = {
        {-75.25, 40.125}, {-80.0, 39.5}, {-69.5, 40.5}, {-72.3125, 40.0}, {12.375, 50.4375},
        {10.0, 50.0}, {15.75, 50.75}, {13.125, 50.625}, {0.0, 0.0}, {-180.0, 0.0},
        {190.0, 45.0}, {360.0, -90.0}, {-360.0, 90.0}, {179.875, -89.875}, {360.5, 0.0},
        {0.0, 90.5}, {0.0, -90.5}, {double.NaN, 0.0}, {0.0, double.NaN},
    };

    static string FloatBits(float value) {
        return BitConverter.ToUInt32(BitConverter.GetBytes(value), 0).ToString("X8");
    }

    static string DoubleBits(double value) {
        return ((ulong)BitConverter.DoubleToInt64Bits(value)).ToString("X16");
    }

    static string Hex(byte[] bytes) {
        var text = new StringBuilder();
        foreach (byte b in bytes) text.Append(b.ToString("X2"));
        return text.ToString();
    }

    static void Line(string text) {
        Console.Out.Write(text + "\n");
    }

    static void Layout(Type record, params string[] fields) {
        Line("layout " + record.Name + " " + Marshal.SizeOf(record));
        foreach (string field in fields)
            Line("layout " + record.Name + "." + field + " " + Marshal.OffsetOf(record, field).ToInt32());
    }

    static void PrintRecordLayouts() {
        Layout(typeof(GridHeader), "columnCount", "rowCount", "reserved1", "lonOrigin", "lonSpacing",
               "latOrigin", "latSpacing", "reserved2");
        Layout(typeof(GridFileRecord), "name", "used", "kind", "header", "lonExtent", "latExtent",
               "zoneCount", "description");
        Layout(typeof(ConfigEntry), "number", "flags", "separator", "lineEnd", "pattern");
        Layout(typeof(ConfigStru), "lead", "entries");
    }

    static string Record(GridFileRecord r) {
        GridHeader h = r.header;
        return "name=" + Hovra.Text(r.name) + " used=" + r.used + " kind=" + r.kind +
               " columns=" + h.columnCount + " rows=" + h.rowCount + " reserved1=" + Hex(h.reserved1) +
               " lonOrigin=" + FloatBits(h.lonOrigin) + " lonSpacing=" + FloatBits(h.lonSpacing) +
               " latOrigin=" + FloatBits(h.latOrigin) + " latSpacing=" + FloatBits(h.latSpacing) +
               " reserved2=" + Hex(h.reserved2) + " lonExtent=" + FloatBits(r.lonExtent) +
               " latExtent=" + FloatBits(r.latExtent) + " zones=" + r.zoneCount +
               " description=" + Hovra.Text(r.description);
    }

    static void PrintTable(string label) {
        GridFileRecord record;
        Line("table " + label);
        for (int slot = 0; slot < Hovra.TableSlots; ++slot) {
            if (Hovra.GetGridFileTbl(slot, out record) != 1) continue;
            Line("slot " + slot + " " + Record(record));
        }
        Line("GetGridFileTbl 100 " + Hovra.GetGridFileTbl(100, out record));
        Line("GetGridFileTbl -1 " + Hovra.GetGridFileTbl(-1, out record));
    }

    static void PrintLookups(string label) {
        Line("lookups " + label);
        for (int i = 0; i < Positions.GetLength(0); ++i) {
            double height = 1.5;
            byte kind = 255;
            int slot = Hovra.GetDirGeoHt(Positions[i, 0], Positions[i, 1], out height, out kind);
            Line("lookup " + i + " slot=" + slot + " height=" + DoubleBits(height) + " kind=" + kind);
        }
    }

    static void PrintUsed(string label) {
        GridFileRecord record;
        var name = new byte[13];
        Line("used " + label);
        for (int slot = 0; slot < Hovra.TableSlots; ++slot) {
            Array.Clear(name, 0, name.Length);
            if (Hovra.GetUsedFiles(slot, name, out record) != 1) continue;
            Line("used slot=" + slot + " name=" + Hovra.Text(name) + " record=" +
                 Hovra.Text(record.name) + " used=" + record.used + " kind=" + record.kind);
        }
        Line("GetUsedFiles 100 " + Hovra.GetUsedFiles(100, name, out record));
    }

    static void PrintSettings(string label) {
        ConfigStru record;
        Hovra.GetConfigStru(out record);
        Line("settings " + label + " lead=" + record.lead);
        for (int i = 0; i < 3; ++i) {
            ConfigEntry e = record.entries[i];
            Line("entry " + i + " number=" + e.number + " flags=" + Hex(e.flags) +
                 " separator=" + e.separator + " lineEnd=" + Hex(e.lineEnd) +
                 " pattern=" + Hex(e.pattern));
        }
    }

    static void Settings() {
        ConfigStru original, changed;
        Line("Config_init " + Hovra.Config_init());
        PrintSettings("read");
        Hovra.GetConfigStru(out original);
        Hovra.GetConfigStru(out changed);
        changed.lead = 7;
        changed.entries[0].number = -2;
        changed.entries[1].flags = new byte[] {1, 2, 255};
        changed.entries[1].separator = (byte)';';
        changed.entries[2].lineEnd = new byte[] {10, 0, 0, 0, 0};
        changed.entries[2].pattern = Encoding.ASCII.GetBytes("*.abc\0");
        Line("update_convfig " + Hovra.update_convfig(ref changed));
        PrintSettings("changed");
        Line("Config_init " + Hovra.Config_init());
        PrintSettings("reloaded");
        Line("update_convfig " + Hovra.update_convfig(ref original));
        Line("Config_init " + Hovra.Config_init());
        PrintSettings("restored");
    }

    static void Compress(string source, string output, string missing) {
        int rows, cols, n = 0;
        bool ok = false;
        Line("GetUnitCnt missing " + Hovra.GetUnitCnt(missing));
        Line("EnableTrnFile missing " + (Hovra.EnableTrnFile(missing) < 0 ? "negative" : "handle"));
        Line("GetUnitCnt source " + Hovra.GetUnitCnt(source));
        int src = Hovra.EnableTrnFile(source);
        Line("EnableTrnFile source " + (src < 0 ? "negative" : "handle"));
        Hovra.GetIntvl(out rows, out cols);
        Line("GetIntvl rows=" + rows + " cols=" + cols);
        while (n < 4 && !ok) {
            ++n;
            Hovra.SetIntvl(n);
            ok = true;
            var checks = new StringBuilder("SetIntvl " + n + " CheckZone");
            for (int zone = 0; zone < n * n; ++zone) {
                int passed = Hovra.CheckZone(n, zone);
                checks.Append(" " + passed);
                ok = ok && passed == 1;
            }
            Line(checks.ToString());
        }
        Line("n " + (ok ? n : 0));
        if (!ok) return;
        int output_handle = Hovra.NewAGridFile(output);
        Line("NewAGridFile " + (output_handle < 0 ? "negative" : "handle"));
        Hovra.SecondPhaseWrite(n * n, n, out rows, out cols);
        Line("SecondPhaseWrite rows=" + rows + " cols=" + cols);
        var zones = new StringBuilder("WriteZoneTable");
        for (int zone = 0; zone < n * n; ++zone) zones.Append(" " + Hovra.WriteZoneTable(zone, n));
        Line(zones.ToString());
        int third = Hovra.ThirdPhaseWrite(out rows, out cols);
        Line("ThirdPhaseWrite " + third + " rows=" + rows + " cols=" + cols);
        var cells = new StringBuilder("ProcessIntTable");
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col <= cols; ++col) cells.Append(" " + Hovra.ProcessIntTable(col, row));
        Line(cells.ToString());
        Line("CloseAGridFile " + Hovra.CloseAGridFile(output_handle));
        Line("CloseAGridFile again " + Hovra.CloseAGridFile(output_handle));
        Line("DisableTrnFile " + Hovra.DisableTrnFile(src));
        Line("DisableTrnFile again " + Hovra.DisableTrnFile(src));
    }

    static int Main(string[] args) {
        Thread.CurrentThread.CurrentCulture = CultureInfo.InvariantCulture;
        PrintRecordLayouts();
        if (args.Length == 1 && args[0] == "layouts") return 0;
        if (args.Length != 3) {
            Console.Error.WriteLine("usage: host.exe layouts | host.exe SOURCE OUTPUT MISSING");
            return 2;
        }
        GridFileRecord record;
        Line("hovra_init " + Hovra.hovra_init());
        Hovra.hovra_init_new();
        PrintTable("initial");
        Hovra.ClearUsedFiles();
        PrintLookups("initial");
        PrintUsed("initial");
        Hovra.ClearUsedFiles();
        PrintUsed("cleared");
        Settings();
        Compress(args[0], args[1], args[2]);
        Hovra.hovra_init_new();
        PrintTable("compressed");
        PrintLookups("compressed");
        PrintUsed("compressed");
        Line("hovra_init " + Hovra.hovra_init());
        Line("GetGridFileTbl 0 " + Hovra.GetGridFileTbl(0, out record));
        return 0;
    }
}
