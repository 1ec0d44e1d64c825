# Runs kvt-host (EXE) on a data directory that does not exist with --screenshot: it must end
# (no box waits for a click), exit with status 1 and name the missing instrument table on stderr.
execute_process(COMMAND ${EXE} --data ${WORK}/no-such-data --user ${WORK}/user --screenshot ${WORK}/shots
                RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out TIMEOUT 50)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "expected exit status 1, got ${rc}: ${err}")
endif()
if(NOT err MATCHES "no-such-data 中没有品种表 instruments.csv")
  message(FATAL_ERROR "the missing table is not named on standard error: ${err}")
endif()
if(NOT out MATCHES "host-main.png")
  message(FATAL_ERROR "the main window was not rendered: ${out}")
endif()
