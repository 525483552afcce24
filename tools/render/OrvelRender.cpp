#include "host/HostedOrvel.h"

int main()
{
    return 0;
}
