/* sum.c: a reentrant function that calls itself; each level keeps its n and its r in its own frame */
unsigned char depth;
unsigned int total;

unsigned int sum(unsigned char n) __reentrant
{
  unsigned int r;
  if (n == 0)
    return 0;
  depth++;
  r = sum(n - 1);
  return r + n;
}

void main(void)
{
  total = sum(4);
  for (;;)
    ;
}
