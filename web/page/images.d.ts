// The build turns imported PNG files into data addresses.
declare module '*.png' {
  const src: string;
  export default src;
}
