// The kinds of calls in the Windows layer's table (platform_win32.h), for
// faults.h: one per entry, in the table's order.
#ifndef TEST_FAULT_KINDS_H
#define TEST_FAULT_KINDS_H

enum FAULT_CALL {
  FC_ALLOC,
  FC_CREATE_FILE,
  FC_CLOSE_HANDLE,
  FC_READ_FILE,
  FC_WRITE_FILE,
  FC_FLUSH_FILE,
  FC_FILE_INFO,
  FC_SET_BASIC_INFO,
  FC_ATTRIBUTES,
  FC_FINAL_PATH,
  FC_GET_SECURITY,
  FC_SET_SECURITY,
  FC_MOVE_FILE,
  FC_DELETE_FILE,
  FC_DISCARD_FILE,
  FC_FIND_FIRST,
  FC_FIND_NEXT,
  FC_FIND_CLOSE,
  FC_SET_CWD,
  FC_GET_CWD,
  FC_CREATE_PIPE,
  FC_START_THREAD,
  FC_OPEN_STREAM,
  FC_COUNT
};

#endif
