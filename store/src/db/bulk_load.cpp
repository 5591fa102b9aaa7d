// Loading with deferred index maintenance: into empty file, node and edge tables, the secondary
// indexes and the full-text insert trigger are dropped while the rows go in and created again, in
// schema order, afterwards; into tables that hold rows, the full-text changes are noted and applied
// at the end.
#include "tw/core/try.h"
#include "tw/store/db.h"

#include "db/access.h"
#include "db/schema.h"

#include <utility>

namespace tw {

namespace {

// Whether the table named by `exists_sql` ("SELECT EXISTS (...)") holds a row.
Result<bool, DbError> has_rows(Database& db, std::string_view exists_sql) {
  TW_TRY(stmt, store::detail::DatabaseAccess::prepare(db, exists_sql));
  TW_TRY(found, stmt.step());
  if (!found) return fail(DbError::query_returned_no_rows());
  TW_TRY(exists, stmt.column_int64(0));
  return exists != 0;
}

// Whether no file, node or edge is stored: then a load writes only new rows.
Result<bool, DbError> tables_are_empty(Database& db) {
  for (std::string_view sql :
       {"SELECT EXISTS (SELECT 1 FROM files)", "SELECT EXISTS (SELECT 1 FROM nodes)",
        "SELECT EXISTS (SELECT 1 FROM edges)"}) {
    TW_TRY(rows, has_rows(db, sql));
    if (rows) return false;
  }
  return true;
}

template <size_t N>
Result<void, DbError> drop_all(Database& db,
                               const std::array<store::schema::DeferredObject, N>& objects) {
  for (const store::schema::DeferredObject& object : objects) {
    TW_RETURN_IF_ERROR(store::detail::DatabaseAccess::execute_batch(db, object.drop));
  }
  return {};
}

template <size_t N>
Result<void, DbError> create_all(Database& db,
                                 const std::array<store::schema::DeferredObject, N>& objects) {
  for (const store::schema::DeferredObject& object : objects) {
    TW_RETURN_IF_ERROR(store::detail::DatabaseAccess::execute_batch(db, object.create));
  }
  return {};
}

// Adds the nodes above `upto` to the full-text index: all of them in one pass when none is
// indexed yet.
Result<void, DbError> index_text_after(Database& db, int64_t upto) {
  if (upto == 0)
    return store::detail::DatabaseAccess::execute_batch(db, store::schema::kRebuildNodesFts);
  TW_RETURN_IF_ERROR(
      store::detail::DatabaseAccess::execute(db, store::schema::kIndexNodesTextAfter, {upto}));
  return {};
}

}  // namespace

Result<void, DbError> Database::index_bulk_text() {
  if (load_mode_ != LoadMode::Bulk) return {};
  TW_TRY(stmt, prepare("SELECT coalesce(max(id), 0) FROM nodes"));
  TW_TRY(found, stmt.step());
  if (!found) return fail(DbError::query_returned_no_rows());
  TW_TRY(last, stmt.column_int64(0));
  if (last == bulk_text_upto_) return {};
  TW_RETURN_IF_ERROR(index_text_after(*this, bulk_text_upto_));
  bulk_text_upto_ = last;
  return {};
}

Result<Database::LoadMode, DbError> Database::begin_bulk_load() {
  if (load_mode_ != LoadMode::RowByRow) return load_mode_;
  if (is_autocommit()) return LoadMode::RowByRow;  // the drops must roll back with the load
  TW_TRY(empty, tables_are_empty(*this));
  if (empty) {
    TW_RETURN_IF_ERROR(drop_all(*this, store::schema::kBulkLoadDeferred));
    TW_RETURN_IF_ERROR(execute_batch(store::schema::kBulkLoadCacheSize));
    load_mode_ = LoadMode::Bulk;
  } else {
    TW_RETURN_IF_ERROR(drop_all(*this, store::schema::kDeferredTextTriggers));
    TW_RETURN_IF_ERROR(execute_batch(store::schema::kDeferredTextBegin));
    load_mode_ = LoadMode::DeferredText;
  }
  return load_mode_;
}

Result<void, DbError> Database::finish_bulk_load() {
  const LoadMode mode = std::exchange(load_mode_, LoadMode::RowByRow);
  if (mode == LoadMode::Bulk) {
    Result<void, DbError> built = create_all(*this, store::schema::kBulkLoadDeferred);
    if (built) built = index_text_after(*this, std::exchange(bulk_text_upto_, 0));
    Result<void, DbError> restored = execute_batch(store::schema::kSettingsCacheSize);
    return built ? restored : built;
  }
  if (mode == LoadMode::DeferredText) {
    TW_RETURN_IF_ERROR(execute_batch(store::schema::kDeferredTextApply));
    return create_all(*this, store::schema::kDeferredTextTriggers);
  }
  return {};
}

}  // namespace tw
