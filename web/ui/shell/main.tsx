import "../../theme/index.css";
import { startInterface } from "./start";

startInterface();
