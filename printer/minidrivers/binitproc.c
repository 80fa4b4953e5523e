/* The one export of a minidriver library: the raster driver calls it with three arguments when
   it loads the library; the library holds only data, so there is nothing to set up. */
typedef int BOOL;

BOOL __attribute__((stdcall)) bInitProc(void *device, void *table, void *data)
{
    (void)device;
    (void)table;
    (void)data;
    return 1;
}
