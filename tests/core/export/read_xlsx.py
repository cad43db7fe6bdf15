# Reads an Excel file with openpyxl and prints what it holds as JSON: the
# sheet's direction, its frozen panes, whether each header cell is bold, and
# every row's cells (numbers and dates tagged with their type).
import datetime
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.active
out = {
    "sheets": book.sheetnames,
    "rightToLeft": bool(sheet.sheet_view.rightToLeft),
    "frozen": sheet.freeze_panes,
    "headerBold": [bool(cell.font and cell.font.b) for cell in sheet[1]],
    "rows": [],
}
for row in sheet.iter_rows():
    cells = []
    for cell in row:
        value = cell.value
        if value is None:
            cells.append(None)
        elif isinstance(value, datetime.datetime):
            cells.append({"date": value.date().isoformat(), "format": cell.number_format})
        elif isinstance(value, bool):
            cells.append({"bool": value})
        elif isinstance(value, (int, float)):
            cells.append({"number": value})
        else:
            cells.append(value)
    out["rows"].append(cells)
json.dump(out, sys.stdout, ensure_ascii=False)
