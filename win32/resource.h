// The Windows dialog's resource numbers: the templates, the icon and the
// controls, by the numbers the dialog of old used; the controls it did not
// have follow from 1020. Included by the resource script and the view.
#pragma once

#define IDD_ABOUT 100
#define IDD_MAIN 102
#define IDR_MAINFRAME 128
#define IDD_PROGRESS 129
#define IDD_RESULTS 130
#define IDD_DETAILS 131
#define IDD_ADDRESSES 132

#define IDC_PATH 1000
#define IDC_OPEN 1001
#define IDC_RESULTS 1002
#define IDC_SEARCH 1003
#define IDC_WRITE 1004
#define IDC_CONVERT 1005
#define IDC_SEARCH_ALL 1006
#define IDC_SEARCH_ADDRESS 1007
#define IDC_ADDRESS 1009
#define IDC_PORT 1010
#define IDC_PROGRESS_TEXT 1011
#define IDC_PROGRESS_BAR 1012
#define IDC_PRODUCT 1013
#define IDC_FILE_GROUP 1014
#define IDC_PRODUCT_CAPTION 1015
#define IDC_SEARCH_GROUP 1016
#define IDC_ADDRESS_LABEL 1017
#define IDC_PORT_LABEL 1018
#define IDC_RESULTS_GROUP 1019
#define IDC_INTERFACE_LABEL 1020
#define IDC_INTERFACE 1021
#define IDC_VERIFY 1022
#define IDC_DETAILS 1023
#define IDC_BACK_UP 1024
#define IDC_LOG 1025
#define IDC_SAVE_LOG 1026
#define IDC_PROGRESS_DETAIL 1027
#define IDC_ABOUT_VERSION 1030
#define IDC_ABOUT_PURPOSE 1031
#define IDC_RESULT_LIST 1040
#define IDC_RESULT_SUMMARY 1041
#define IDC_FAILURES_ONLY 1042
#define IDC_DETAILS_TEXT 1050
#define IDC_ADDRESS_QUESTION 1060
#define IDC_ADDRESS_FIRST_LABEL 1061
#define IDC_ADDRESS_FIRST 1062
#define IDC_ADDRESS_COUNTED 1063
#define IDC_ADDRESS_SAME 1064

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
