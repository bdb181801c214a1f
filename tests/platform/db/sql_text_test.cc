// Reading parameters out of SQL texts without an engine.

#include <gtest/gtest.h>

#include "platform/common/error.h"
#include "platform/db/result_builder.h"
#include "platform/db/sql_text.h"

namespace kve::db_internal {
namespace {

std::vector<std::string> Names(std::string_view sql) {
  std::vector<std::string> out;
  for (const auto& p : FindParams(sql)) out.push_back(p.name);
  return out;
}

TEST(SqlParams, OnlyParametersOutsideLiteralsCommentsAndCastsCount) {
  EXPECT_EQ(Names("WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))"),
            (std::vector<std::string>{"P_CDFILIAL", "P_TCDFILIAL"}));
  EXPECT_EQ(Names("SELECT ':A', \"x:B\", E'it\\':C', $$ :D $$, $q$ :E $q$ FROM T"), std::vector<std::string>{});
  EXPECT_EQ(Names("SELECT 1 -- :A\n/* :B /* :C */ :D */ + :E"), std::vector<std::string>{"E"});
  EXPECT_EQ(Names("SELECT :P_X::date, CAST(:P_Y AS INT), 'a''b:c' || :Z"),
            (std::vector<std::string>{"P_X", "P_Y", "Z"}));
  EXPECT_EQ(Names("SELECT $1, a[1:2], x := 3"), std::vector<std::string>{});
}

TEST(SqlParams, NumberingReusesTheNumberOfARepeatedName) {
  std::vector<std::string> order;
  EXPECT_EQ(NumberParams("SELECT :A, :b, :a::text, ':A'", &order), "SELECT $1, $2, $1::text, ':A'");
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B"}));
}

TEST(SqlText, MessagesQuoteTheFirstLineAndNoPassword) {
  EXPECT_EQ(FirstLine("\n   \n  SELECT CDPALM,  \n FROM PALM"), "SELECT CDPALM,");
  EXPECT_EQ(RedactUrl("postgresql://kve:pw@host:5432/db"), "postgresql://kve:***@host:5432/db");
  EXPECT_EQ(RedactUrl("postgresql://kve@host/db?password=pw&sslmode=require"),
            "postgresql://kve@host/db?password=***&sslmode=require");
  EXPECT_EQ(RedactUrl("postgresql://host/db"), "postgresql://host/db");
}

TEST(SqlDates, EngineTextFormsParseStrictly) {
  EXPECT_EQ(ParseSqlDateTime("2026-12-07"), TDateTime::FromDate({2026, 12, 7}));
  EXPECT_EQ(ParseSqlDateTime("2026-12-07 09:05:03.1234"), TDateTime::FromDate({2026, 12, 7}, {9, 5, 3, 123}));
  EXPECT_EQ(ParseSqlDateTime("2026-12-07T09:05:03+00"), TDateTime::FromDate({2026, 12, 7}, {9, 5, 3, 0}));
  EXPECT_FALSE(ParseSqlDateTime("2026-02-30"));
  EXPECT_FALSE(ParseSqlDateTime("07/12/2026"));
  EXPECT_FALSE(ParseSqlDateTime("2026-12-07 25:00:00"));
  EXPECT_EQ(SqlDateTimeText(TDateTime::FromDate({2026, 1, 2}, {3, 4, 5, 60})), "2026-01-02 03:04:05.060");
}

TEST(SqlColumns, DeclaredTypesMapToFields) {
  struct Case {
    const char* decl;
    FieldType type;
    int width;
    bool fixed;
  };
  for (const Case& c : {Case{"VARCHAR(30)", FieldType::String, 30, false}, Case{"CHAR(1)", FieldType::String, 1, true},
                        Case{"TEXT", FieldType::String, 0, false}, Case{"INTEGER", FieldType::Int32, 0, false},
                        Case{"BIGINT", FieldType::Int64, 0, false}, Case{"NUMERIC(15,3)", FieldType::Float, 0, false},
                        Case{"DATE", FieldType::Date, 0, false}, Case{"TIMESTAMP", FieldType::DateTime, 0, false}}) {
    const ColumnInfo col = ColumnFromDeclaration("C", c.decl);
    EXPECT_EQ(col.type, c.type) << c.decl;
    EXPECT_EQ(col.width, c.width) << c.decl;
    EXPECT_EQ(col.fixed, c.fixed) << c.decl;
  }
  EXPECT_FALSE(ColumnFromDeclaration("C", "").typed);
  EXPECT_EQ(ColumnFromPgType("C", 1043, 34).width, 30);
  EXPECT_EQ(ColumnFromPgType("C", 1082, -1).type, FieldType::Date);
}

TEST(ResultRows, ValuesThatDoNotFitTheirColumnAreRefused) {
  ResultBuilder rows({ColumnFromDeclaration("CDFILIAL", "VARCHAR(4)"), ColumnFromDeclaration("NRSEQ", "INTEGER"),
                      ColumnFromDeclaration("DTDIA", "DATE")},
                     "sqlite: SELECT");
  EXPECT_THROW(rows.SetText(0, "00001"), ValueError);
  EXPECT_NO_THROW(rows.SetText(0, "Açaí"));  // four characters, six bytes
  EXPECT_THROW(rows.SetInt(1, int64_t{1} << 33), ValueError);
  EXPECT_THROW(rows.SetText(1, "12a"), FormatError);
  try {
    rows.SetText(2, "31/12/2026");
    FAIL();
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "sqlite: SELECT: column DTDIA, row 1: '31/12/2026' is not a date");
  }
}

}  // namespace
}  // namespace kve::db_internal
