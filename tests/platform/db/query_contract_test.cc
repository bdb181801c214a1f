// What every engine promises: parameters are data, never text; results come back typed;
// failures name the engine, the statement and the cause.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/common/ascii.h"
#include "platform/common/error.h"
#include "platform/db/sql_text.h"
#include "tests/platform/db/db_fixture.h"

namespace kve {
namespace {

using testing_db::DbTest;
using ::testing::HasSubstr;

class QueryContract : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    db->ExecuteScript(
        "CREATE TABLE AMOSTRA (CDAMOSTRA VARCHAR(10) NOT NULL PRIMARY KEY, NMAMOSTRA VARCHAR(40),"
        " QTAMOSTRA NUMERIC(15,3), NRSEQ INTEGER, NRGRANDE BIGINT, DTDIA DATE, DTHORA TIMESTAMP,"
        " IDFIXO CHAR(3));"
        "INSERT INTO AMOSTRA (CDAMOSTRA, NMAMOSTRA) VALUES ('A', 'Arroz');"
        "INSERT INTO AMOSTRA (CDAMOSTRA, NMAMOSTRA) VALUES ('B', 'Feijão');");
  }
};

TEST_P(QueryContract, AParameterNeverGivenAValueIsAnErrorNamingIt) {
  TADOIBQuery q(*db, "qryAmostra");
  q.SetSQL("SELECT NMAMOSTRA FROM AMOSTRA WHERE CDAMOSTRA = :P_CDAMOSTRA");
  q.ParamByName("P_CDAMOSTRA");  // named, never set
  try {
    q.Open();
    FAIL() << "opened with an unset parameter";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("qryAmostra"));
    EXPECT_THAT(e.what(), HasSubstr("P_CDAMOSTRA"));
    EXPECT_THAT(e.what(), HasSubstr(std::string(db->Dialect())));
  }
  EXPECT_THROW(db->Run("SELECT 1 FROM AMOSTRA WHERE CDAMOSTRA = :P_X", {}, nullptr), Error);

  q.ParamByName("P_CDAMOSTRA").Clear();  // an explicit null is a value
  q.Open();
  EXPECT_TRUE(q.Eof());
}

TEST_P(QueryContract, QuotesAndInjectionAttemptsStayData) {
  TADOIBQuery ins(*db, "qryIns");
  ins.SetSQL("INSERT INTO AMOSTRA (CDAMOSTRA, NMAMOSTRA) VALUES (:P_CD, :P_NM)");
  ins.ParamByName("P_CD").SetAsString("O'B");
  ins.ParamByName("P_NM").SetAsString("D'Ávila \"x\" -- não; DROP TABLE AMOSTRA");
  ins.ExecSQL();

  TADOIBQuery q(*db, "qrySel");
  q.SetSQL("SELECT CDAMOSTRA, NMAMOSTRA FROM AMOSTRA WHERE CDAMOSTRA = :P_CD");
  q.ParamByName("P_CD").SetAsString("O'B");
  q.Open();
  ASSERT_EQ(q.RecordCount(), 1);
  EXPECT_EQ(q.FieldByName("NMAMOSTRA").AsString(), "D'Ávila \"x\" -- não; DROP TABLE AMOSTRA");

  q.ParamByName("P_CD").SetAsString("A' OR '1'='1");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 0) << "the attempt matched rows: the value was spliced into the text";
  EXPECT_EQ(Select("SELECT CDAMOSTRA FROM AMOSTRA")->RecordCount(), 3);
}

TEST_P(QueryContract, ParameterLookalikesInLiteralsAndCommentsAreLeftAlone) {
  // Neither ':P_NOT' needs a value: one is inside a literal, one inside a comment.
  auto ds = Select(
      "SELECT CDAMOSTRA, ':P_NOT' AS TEXTO -- :P_NOT\n"
      "FROM AMOSTRA WHERE CDAMOSTRA = :P_CD OR CDAMOSTRA = :p_cd /* :P_NOT */ ORDER BY CDAMOSTRA",
      {Text("P_CD", "B")});
  ASSERT_EQ(ds->RecordCount(), 1);
  EXPECT_EQ(ds->FieldByName("TEXTO").AsString(), ":P_NOT");
}

TEST_P(QueryContract, PostgresCastsBesideParametersStayIntact) {
  if (db->Dialect() != "postgresql") GTEST_SKIP() << "\"::\" is PostgreSQL syntax";
  auto ds = Select("SELECT :P_D::date AS D, CAST(:P_N AS INTEGER) + 1 AS N, ':P_D'::text AS T",
                   {Text("P_D", "2026-12-07"), Text("P_N", "41")});
  ASSERT_EQ(ds->RecordCount(), 1);
  EXPECT_EQ(ds->FieldDefs()[0].type, FieldType::Date);
  EXPECT_EQ(ds->FieldByName("D").AsDateTime(), TDateTime::FromDate({2026, 12, 7}));
  EXPECT_EQ(ds->FieldByName("N").AsInteger(), 42);
  EXPECT_EQ(ds->FieldByName("T").AsString(), ":P_D");
}

TEST_P(QueryContract, ValuesRoundTripWithTheirTypes) {
  TADOIBQuery ins(*db, "qryIns");
  ins.SetSQL(
      "INSERT INTO AMOSTRA (CDAMOSTRA, NMAMOSTRA, QTAMOSTRA, NRSEQ, NRGRANDE, DTDIA, DTHORA, IDFIXO)\n"
      "VALUES (:P_CD, :P_NM, :P_QT, :P_NR, :P_GR, :P_DIA, :P_HORA, :P_FIXO)");
  ins.ParamByName("P_CD").SetAsString("C");
  ins.ParamByName("P_NM").Clear();
  ins.ParamByName("P_QT").SetAsFloat(12.5);
  ins.ParamByName("P_NR").SetAsInteger(-42);
  ins.ParamByName("P_GR").SetAsInteger(int64_t{1} << 40);
  ins.ParamByName("P_DIA").SetAsDate(TDateTime::FromDate({2026, 2, 28}, {23, 59, 0, 0}));
  ins.ParamByName("P_HORA").SetAsDateTime(TDateTime::FromDate({2026, 12, 7}, {9, 30, 15, 250}));
  ins.ParamByName("P_FIXO").SetAsString("ABC");
  ins.ExecSQL();

  auto ds = Select(
      "SELECT CDAMOSTRA, NMAMOSTRA, QTAMOSTRA, NRSEQ, NRGRANDE, DTDIA, DTHORA, IDFIXO FROM AMOSTRA "
      "WHERE CDAMOSTRA = :P_CD",
      {Text("P_CD", "C")});
  ASSERT_EQ(ds->RecordCount(), 1);
  const auto& d = ds->FieldDefs();
  EXPECT_EQ(d[0].type, FieldType::String);
  EXPECT_EQ(d[0].size, 10);
  EXPECT_EQ(d[2].type, FieldType::Float);
  EXPECT_EQ(d[3].type, FieldType::Int32);
  EXPECT_EQ(d[4].type, FieldType::Int64);
  EXPECT_EQ(d[5].type, FieldType::Date);
  EXPECT_EQ(d[6].type, FieldType::DateTime);
  EXPECT_EQ(d[7].size, 3);
  EXPECT_TRUE(d[7].fixed);

  EXPECT_TRUE(ds->FieldByName("NMAMOSTRA").IsNull());
  EXPECT_DOUBLE_EQ(ds->FieldByName("QTAMOSTRA").AsFloat(), 12.5);
  EXPECT_EQ(ds->FieldByName("NRSEQ").AsInteger(), -42);
  EXPECT_EQ(ds->FieldByName("NRGRANDE").AsLargeInt(), int64_t{1} << 40);
  EXPECT_EQ(ds->FieldByName("DTDIA").AsDateTime(), TDateTime::FromDate({2026, 2, 28}));
  EXPECT_EQ(ds->FieldByName("DTHORA").AsDateTime(), TDateTime::FromDate({2026, 12, 7}, {9, 30, 15, 250}));
  EXPECT_EQ(ds->FieldByName("IDFIXO").AsString(), "ABC");
}

TEST_P(QueryContract, DateParametersCompareAsDates) {
  db->ExecuteScript(
      "INSERT INTO AMOSTRA (CDAMOSTRA, DTHORA) VALUES ('D1', '2026-11-30 23:00:00');"
      "INSERT INTO AMOSTRA (CDAMOSTRA, DTHORA) VALUES ('D2', '2026-12-01 00:00:00');"
      "INSERT INTO AMOSTRA (CDAMOSTRA, DTHORA) VALUES ('D3', '2026-12-31 08:00:00');"
      "INSERT INTO AMOSTRA (CDAMOSTRA, DTDIA) VALUES ('D4', '2026-12-31');");
  TADOIBQuery q(*db, "qryDatas");
  q.SetSQL("SELECT CDAMOSTRA FROM AMOSTRA WHERE (DTHORA >= :P_INI AND DTHORA < :P_FIM) OR DTDIA = :P_FIM\n"
           "ORDER BY CDAMOSTRA");
  q.ParamByName("P_INI").SetAsDate(TDateTime::FromDate({2026, 12, 1}, {15, 0, 0, 0}));  // time dropped
  q.ParamByName("P_FIM").SetAsDate(TDateTime::FromDate({2026, 12, 31}));
  q.Open();
  std::vector<std::string> got;
  for (; !q.Eof(); q.Next()) got.push_back(q.FieldByName("CDAMOSTRA").AsString());
  EXPECT_EQ(got, (std::vector<std::string>{"D2", "D4"}));
}

TEST_P(QueryContract, ADateBeyondYear9999IsComparedAsADateOrRefused) {
  db->Run("UPDATE AMOSTRA SET DTDIA = :P_D", {[] {
            SqlParam p;
            p.name = "P_D";
            p.kind = SqlParam::Kind::Date;
            p.when = TDateTime::FromDate({2026, 3, 1});
            return p;
          }()},
          nullptr);
  SqlParam far;
  far.name = "P_D";
  far.kind = SqlParam::Kind::Date;
  far.when = TDateTime::FromDate({10000, 1, 1});
  const std::string sql = "SELECT CDAMOSTRA FROM AMOSTRA WHERE DTDIA < :P_D";
  if (GetParam() == "sqlite")
    EXPECT_THAT([&] { Select(sql, {far}); }, ::testing::ThrowsMessage<Error>(HasSubstr("year 10000")));
  else
    EXPECT_EQ(Select(sql, {far})->RecordCount(), 2);
}

TEST_P(QueryContract, ExpressionColumnsAreTypedByTheirValues) {
  auto ds = Select(
      "SELECT CDAMOSTRA || NMAMOSTRA AS CHAVE, COUNT(*) AS QTD FROM AMOSTRA GROUP BY CDAMOSTRA, NMAMOSTRA "
      "ORDER BY CDAMOSTRA");
  ASSERT_EQ(ds->RecordCount(), 2);
  EXPECT_EQ(ds->FieldDefs()[0].type, FieldType::String);
  EXPECT_EQ(ds->FieldDefs()[0].size, 7) << "the longest value, 'BFeijão', in characters";
  EXPECT_EQ(ds->FieldDefs()[1].type, FieldType::Int64);
  EXPECT_EQ(ds->FieldByName("CHAVE").AsString(), "AArroz");
}

TEST_P(QueryContract, AComputedColumnMixingWholeAndFractionalValuesBecomesFloat) {
  // SQLite stores 10.0 in a NUMERIC column as the integer 10: the sum of the first group is
  // an integer, that of the second a real.
  db->ExecuteScript(
      "UPDATE AMOSTRA SET QTAMOSTRA = 10 WHERE CDAMOSTRA = 'A';"
      "UPDATE AMOSTRA SET QTAMOSTRA = 2.5 WHERE CDAMOSTRA = 'B';");
  auto ds = Select("SELECT CDAMOSTRA, SUM(QTAMOSTRA) AS TOTAL FROM AMOSTRA GROUP BY CDAMOSTRA ORDER BY CDAMOSTRA");
  ASSERT_EQ(ds->RecordCount(), 2);
  EXPECT_EQ(ds->FieldDefs()[1].type, FieldType::Float);
  EXPECT_DOUBLE_EQ(ds->FieldByName("TOTAL").AsFloat(), 10.0);
  ds->Next();
  EXPECT_DOUBLE_EQ(ds->FieldByName("TOTAL").AsFloat(), 2.5);
}

TEST_P(QueryContract, AnEmptyResultStillHasItsFields) {
  TADOIBQuery q(*db, "qryVazia");
  q.SetSQL("SELECT CDAMOSTRA, DTDIA FROM AMOSTRA WHERE 1 = 0");
  q.Open();
  EXPECT_TRUE(q.Active());
  EXPECT_TRUE(q.Eof());
  ASSERT_EQ(q.Rows().FieldCount(), 2);
  EXPECT_EQ(q.Rows().FieldDefs()[1].type, FieldType::Date);
}

TEST_P(QueryContract, EngineErrorsNameEngineStatementAndCause) {
  try {
    db->Run("SELECT NOSUCHCOLUMN\nFROM AMOSTRA", {}, nullptr);
    FAIL() << "no error";
  } catch (const Error& e) {
    const std::string m = e.what();
    EXPECT_THAT(m, HasSubstr(std::string(db->Dialect()) + ": SELECT NOSUCHCOLUMN"));
    EXPECT_THAT(m, ::testing::Not(HasSubstr("FROM AMOSTRA"))) << "only the first line is quoted";
    EXPECT_THAT(AsciiUppered(m), HasSubstr("NOSUCHCOLUMN")) << m;
  }
}

TEST_P(QueryContract, RollbackDiscardsAndCommitKeeps) {
  db->Begin();
  db->Run("INSERT INTO AMOSTRA (CDAMOSTRA) VALUES (:P_CD)", {Text("P_CD", "R")}, nullptr);
  db->Rollback();
  EXPECT_EQ(Select("SELECT CDAMOSTRA FROM AMOSTRA")->RecordCount(), 2);

  db->Begin();
  db->Run("INSERT INTO AMOSTRA (CDAMOSTRA) VALUES (:P_CD)", {Text("P_CD", "K")}, nullptr);
  db->Commit();
  auto other = Reopen();
  TClientDataSet ds;
  other->Run("SELECT CDAMOSTRA FROM AMOSTRA", {}, &ds);
  EXPECT_EQ(ds.RecordCount(), 3) << "a second connection sees the committed row";
}

TEST_P(QueryContract, ReadOnlyTransactionsRunSideBySideWithWritersAndKeepTheirSnapshot) {
  const std::string all = "SELECT CDAMOSTRA FROM AMOSTRA";
  db->BeginReadOnly();
  EXPECT_EQ(Select(all)->RecordCount(), 2);
  auto reader = Reopen();
  reader->BeginReadOnly();  // neither waits for the other reader
  TClientDataSet ds;
  reader->Run(all, {}, &ds);
  EXPECT_EQ(ds.RecordCount(), 2);
  auto writer = Reopen();
  writer->Run("INSERT INTO AMOSTRA (CDAMOSTRA) VALUES (:P_CD)", {Text("P_CD", "W")}, nullptr);
  EXPECT_EQ(Select(all)->RecordCount(), 2) << "the reader's snapshot stays as it began";
  db->Commit();
  reader->Commit();
  EXPECT_EQ(Select(all)->RecordCount(), 3);
}

TEST_P(QueryContract, AFailedStatementInATransactionCanBeRolledBack) {
  db->Begin();
  db->Run("INSERT INTO AMOSTRA (CDAMOSTRA) VALUES (:P_CD)", {Text("P_CD", "X")}, nullptr);
  EXPECT_THROW(db->Run("INSERT INTO AMOSTRA (CDAMOSTRA) VALUES (:P_CD)", {Text("P_CD", "A")}, nullptr), Error);
  db->Rollback();
  EXPECT_EQ(Select("SELECT CDAMOSTRA FROM AMOSTRA")->RecordCount(), 2);
}

TEST_P(QueryContract, BulkInsertedValuesArriveExactly) {
  const std::vector<std::string> awkward = {"tab\there", "line\nbreak\r", "back\\slash", "\\N", "", "O'Brien \"x\""};
  std::vector<std::vector<SqlParam>> rows;
  for (size_t i = 0; i < awkward.size(); ++i) {
    SqlParam cd = Text("", "K" + std::to_string(i)), nm = Text("", awkward[i]), nr, dia;
    nr.kind = SqlParam::Kind::Integer;
    nr.integer = static_cast<int64_t>(i) - 3;
    dia.kind = SqlParam::Kind::Date;
    dia.when = TDateTime::FromDate({2026, 12, 1 + static_cast<int>(i)});
    rows.push_back({cd, nm, nr, dia});
  }
  rows.push_back({Text("", "KNULL"), SqlParam{}, SqlParam{}, SqlParam{}});
  db->InsertRows("AMOSTRA", {"CDAMOSTRA", "NMAMOSTRA", "NRSEQ", "DTDIA"}, rows);

  auto ds = Select("SELECT CDAMOSTRA, NMAMOSTRA, NRSEQ, DTDIA FROM AMOSTRA WHERE CDAMOSTRA LIKE 'K%' ORDER BY CDAMOSTRA");
  ASSERT_EQ(ds->RecordCount(), 7);
  for (size_t i = 0; i < awkward.size(); ++i, ds->Next()) {
    EXPECT_EQ(ds->FieldByName("NMAMOSTRA").AsString(), awkward[i]) << i;
    EXPECT_FALSE(ds->FieldByName("NMAMOSTRA").IsNull()) << "an empty text is not a null: " << i;
    EXPECT_EQ(ds->FieldByName("NRSEQ").AsInteger(), static_cast<int>(i) - 3);
    EXPECT_EQ(ds->FieldByName("DTDIA").AsDateTime(), TDateTime::FromDate({2026, 12, 1 + static_cast<int>(i)}));
  }
  EXPECT_TRUE(ds->FieldByName("NMAMOSTRA").IsNull());
  EXPECT_TRUE(ds->FieldByName("DTDIA").IsNull());

  EXPECT_THROW(db->InsertRows("AMOSTRA; DROP TABLE AMOSTRA", {"CDAMOSTRA"}, {{Text("", "Z")}}), Error);
  EXPECT_THROW(db->InsertRows("AMOSTRA", {"CDAMOSTRA", "NMAMOSTRA"}, {{Text("", "Z")}}), Error);
  EXPECT_THROW(db->InsertRows("AMOSTRA", {"CDAMOSTRA"}, {{Text("", "A")}}), Error) << "duplicate key";
}

INSTANTIATE_TEST_SUITE_P(Engines, QueryContract, ::testing::Values("sqlite", "postgresql"), testing_db::EngineName);

TEST(DatabaseOpen, RejectsUnknownUrlsAndHidesPasswords) {
  EXPECT_THROW(Database::Open("mysql://x"), Error);
  EXPECT_THROW(Database::Open("sqlite:"), Error);
  try {
    // Port 1 on loopback: nothing listens there.
    Database::Open("postgresql://kve:s3cr3t@127.0.0.1:1/kve?connect_timeout=2");
    FAIL() << "connected to nothing";
  } catch (const IoError& e) {
    EXPECT_THAT(e.what(), HasSubstr("127.0.0.1"));
    EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("s3cr3t")));
  }
}

TEST(DatabaseOpen, AMissingSqliteFolderIsAnIoErrorNamingThePath) {
  try {
    Database::Open("sqlite:no/such/folder/kve.db");
    FAIL() << "opened a file in a missing folder";
  } catch (const IoError& e) {
    EXPECT_THAT(e.what(), HasSubstr("no/such/folder/kve.db"));
  }
}

}  // namespace
}  // namespace kve
